#!/usr/bin/python3
"""Local HTTPS peer playing the update service for the tests (standard library only).

  GET /PATH   the file PATH (percent-decoded) of --root, or 404; nothing outside --root is served

Every request line is appended to --log as "METHOD RAW-PATH" (the path as the client sent it).
Prints "ready PORT"; stops on stdin end-of-file or after --lifetime seconds. Binds 127.0.0.1.
"""
import argparse
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, data, ctype="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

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
            return self.reply(200, f.read())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=120)
    args = ap.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.root = os.path.realpath(args.root)
    server.log = args.log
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
