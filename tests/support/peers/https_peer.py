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
import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKEN = "tok-9f3b"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, body):
        srv = self.server
        with srv.lock:
            srv.count += 1
            n = srv.count
        base = os.path.join(srv.outdir, str(n))
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"method": self.command, "path": self.path,
                       "headers": {k.lower(): v for k, v in self.headers.items()}}, f)

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n else b""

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
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--email", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--realms-file", default="")
    ap.add_argument("--outdir", default=".")
    ap.add_argument("--lifetime", type=float, default=120)
    args = ap.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.outdir = args.outdir
    server.email = args.email
    server.password = args.password
    server.realms_file = args.realms_file
    server.count = 0
    server.lock = threading.Lock()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d" % server.server_address[1], flush=True)

    done = threading.Event()

    def watch_stdin():
        try:
            sys.stdin.read()
        finally:
            done.set()
    threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait(args.lifetime)
    server.shutdown()


if __name__ == "__main__":
    main()
