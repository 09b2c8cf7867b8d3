#!/usr/bin/python3
"""Local HTTPS peer playing the update service for the tests (standard library only).

  GET /PATH   the file PATH (percent-decoded) of --root, or 404; nothing outside --root is served

Every request line is appended to OUTDIR/requests.log as "METHOD RAW-PATH" (the path as the client sent it).
Prints "ready PORT"; stops on stdin end-of-file or after --lifetime seconds. Binds 127.0.0.1.
"""
import os
import urllib.parse

import peerlib


class Handler(peerlib.Handler):
    def do_GET(self):
        srv = self.server
        with srv.lock:
            with open(srv.log, "a", encoding="utf-8") as f:
                f.write("%s %s\n" % (self.command, self.path))
        rel = urllib.parse.unquote(self.path.split("?", 1)[0]).lstrip("/")
        full = os.path.realpath(os.path.join(srv.root, rel))
        if not full.startswith(srv.root + os.sep) or not os.path.isfile(full):
            return self.reply(404, b"<html>Not Found</html>", "text/html")
        with open(full, "rb") as f:
            return self.reply(200, f.read(), "application/octet-stream")


def main():
    ap = peerlib.arguments()
    ap.add_argument("--root", required=True)
    args = ap.parse_args()
    server = peerlib.https_server(Handler, args, root=os.path.realpath(args.root),
                                  log=os.path.join(args.outdir, "requests.log"))
    peerlib.serve(server.server_address[1], args.lifetime, server.shutdown)


if __name__ == "__main__":
    main()
