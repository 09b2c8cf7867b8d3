#!/usr/bin/python3
"""Local HTTPS peer playing the issue tracker's REST interface for the tests (standard library only).

  POST /api/rest/issues   "Authorization" equal to --token: 201 and the new issue; otherwise 401
  anything else           404

Every request is stored in --outdir as N.body (raw bytes) and N.json (method, path, headers).
Prints "ready PORT"; stops on stdin end-of-file or after --lifetime seconds. Binds 127.0.0.1.
"""
import peerlib


class Handler(peerlib.Handler):
    def handle_any(self):
        n = self.record(self.read_body())
        if self.command != "POST" or self.path != "/api/rest/issues":
            return self.reply(404, '{"message": "no such path"}')
        if self.headers.get("Authorization", "") != self.server.token:
            return self.reply(401, '{"message": "API token not found", "code": 1000}')
        return self.reply(201, '{"issue": {"id": %d}}' % (1000 + n))

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    ap = peerlib.arguments()
    ap.add_argument("--token", required=True)
    args = ap.parse_args()
    server = peerlib.https_server(Handler, args, token=args.token)
    peerlib.serve(server.server_address[1], args.lifetime, server.shutdown)


if __name__ == "__main__":
    main()
