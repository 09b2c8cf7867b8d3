#!/usr/bin/python3
"""Local HTTPS peer playing the web platform for the tests (standard library only).

  POST /auth/login         {"email","password"}: the known pair gets a token, any other a refusal
  GET  /v3/realms          the text of --realms-file, re-read at each request ("STATUS nnn" on its first
                           line answers with that status and the rest as body)
  PUT  /v3/users?...       e-mail containing "exists": errorCode 5; "refused": errorCode 2; else success
  PUT  /v3/file/upload     stored; metadata containing "reject" gets response false
  anything else            404

Every request is stored in OUTDIR as N.body (raw bytes) and N.json (method, path, headers).
A request without the expected bearer gets 401. Prints "ready PORT"; stops on stdin end-of-file or
after --lifetime seconds. Binds 127.0.0.1.
"""
import json

import peerlib

TOKEN = "tok-9f3b"


class Handler(peerlib.Handler):
    def authorised(self):
        return self.headers.get("Authorization", "") == "Bearer " + TOKEN

    def handle_any(self):
        body = self.read_body()
        self.record(body)
        path = self.path.split("?", 1)[0]
        srv = self.server
        if self.command == "POST" and path == "/auth/login":
            try:
                req = json.loads(body.decode("utf-8"))
            except ValueError:
                return self.reply(400, '{"message": "bad json", "errorcode": "E400"}')
            if req.get("email") == srv.email and req.get("password") == srv.password:
                return self.reply(200, json.dumps({"code": None, "data": {"token": TOKEN, "newToken": "nt-1"}}))
            return self.reply(200, '{"code": "AUTH", "message": "\\"Invalid credentials\\"", "errorCode": "A12"}')
        if not self.authorised():
            return self.reply(401, '{"message": "Unauthorized", "errorcode": 401}')
        if self.command == "GET" and path == "/v3/realms":
            with open(srv.realms_file, "rb") as f:
                text = f.read()
            status = 200
            if text.startswith(b"STATUS "):
                first, _, text = text.partition(b"\n")
                status = int(first.split()[1])
            return self.reply(status, text)
        if self.command == "PUT" and path == "/v3/users":
            req = json.loads(body.decode("utf-8"))
            if "exists" in req["email"]:
                return self.reply(200, '{"response": false, "errorCode": "5", "message": "already there"}')
            if "refused" in req["email"]:
                return self.reply(200, '{"response": false, "errorCode": 2, "message": "Realm closed"}')
            if "crash" in req["email"]:
                return self.reply(503, '{"message": "Service down", "errorcode": "S503"}')
            return self.reply(200, '{"response": true}')
        if self.command == "PUT" and path == "/v3/file/upload":
            if b"reject" in body.split(b"\r\n\r\n", 2)[1][:200]:
                return self.reply(200, '{"response": false, "message": "refused"}')
            return self.reply(200, '{"response": "TRUE"}')
        return self.reply(404, '{"message": "no such path"}')

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    ap = peerlib.arguments()
    ap.add_argument("--email", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--realms-file", default="")
    args = ap.parse_args()
    server = peerlib.https_server(Handler, args, email=args.email, password=args.password,
                                  realms_file=args.realms_file)
    peerlib.serve(server.server_address[1], args.lifetime, server.shutdown)


if __name__ == "__main__":
    main()
