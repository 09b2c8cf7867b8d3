"""What the local test peers share (standard library only): arguments, TLS, request records, the
"ready PORT" line and the end on stdin end-of-file or after --lifetime seconds. Every peer binds 127.0.0.1.

The peer scripts import it from their own folder (the first entry of sys.path when a script is run).
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOST = "127.0.0.1"


def arguments(cert_required=True):
    """The options every peer takes (--outdir: where it records what it receives); the caller adds its own
    and parses."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=cert_required)
    ap.add_argument("--key", required=cert_required)
    ap.add_argument("--outdir", default=".")
    ap.add_argument("--lifetime", type=float, default=120)
    return ap


def tls_context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def free_port():
    """A port nothing listens on, for servers that cannot bind port 0 themselves."""
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Records:
    """Numbers what a peer received from 1 and stores it in its folder: raw bytes beside a JSON summary.
    The summary is written last and renamed into place, so a test that counts N.json files sees whole records."""

    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0
        self.lock = threading.Lock()

    def add(self, raw, raw_suffix, summary):
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.outdir, str(n))
        with open(base + raw_suffix, "wb") as f:
            f.write(raw)
        with open(base + ".tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        os.replace(base + ".tmp", base + ".json")
        return n


class Handler(BaseHTTPRequestHandler):
    """Quiet HTTP/1.1 handler with the helpers of the HTTPS peers; the server carries the peer's state."""
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body, ctype="application/json"):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n else b""

    def record(self, body):
        """Stores the request as N.body (raw bytes) and N.json (method, path, headers); returns N."""
        return self.server.records.add(body, ".body", {
            "method": self.command, "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()}})


def https_server(handler, args, **state):
    """An HTTPS server on a free port, serving in the background; state becomes attributes of the server,
    beside records (in --outdir) and lock."""
    server = ThreadingHTTPServer((HOST, 0), handler)
    server.daemon_threads = True
    server.socket = tls_context(args.cert, args.key).wrap_socket(server.socket, server_side=True)
    server.lock = threading.Lock()
    server.records = Records(args.outdir)
    for name, value in state.items():
        setattr(server, name, value)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def serve(port, lifetime, stop):
    """Tells the test the port, then runs until stdin ends (the test closes it) or lifetime passes."""
    print("ready %d" % port, flush=True)
    done = threading.Event()

    def watch_stdin():
        try:
            sys.stdin.read()
        finally:
            done.set()
    threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait(lifetime)
    stop()
