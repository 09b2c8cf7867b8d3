#!/usr/bin/python3
"""Local HTTPS peer playing the issue tracker's REST interface for the tests (standard library only).

  POST /api/rest/issues   "Authorization" equal to --token: 201 and the new issue; otherwise 401
  anything else           404

Every request is stored in --outdir as N.body (raw bytes) and N.json (method, path, headers).
Prints "ready PORT"; stops on stdin end-of-file or after --lifetime seconds. Binds 127.0.0.1.
"""
import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        srv = self.server
        n = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(n) if n else b""
        with srv.lock:
            srv.count += 1
            base = os.path.join(srv.outdir, str(srv.count))
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"method": self.command, "path": self.path,
                       "headers": {k.lower(): v for k, v in self.headers.items()}}, f)
        if self.command != "POST" or self.path != "/api/rest/issues":
            return self.reply(404, '{"message": "no such path"}')
        if self.headers.get("Authorization", "") != srv.token:
            return self.reply(401, '{"message": "API token not found", "code": 1000}')
        return self.reply(201, '{"issue": {"id": %d}}' % (1000 + srv.count))

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--token", required=True)
    ap.add_argument("--outdir", default=".")
    ap.add_argument("--lifetime", type=float, default=120)
    args = ap.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.outdir = args.outdir
    server.token = args.token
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
