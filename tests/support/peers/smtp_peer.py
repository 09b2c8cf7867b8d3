#!/usr/bin/python3
"""Local SMTP peer for the mail tests (Debian's python3-aiosmtpd).

Modes:
  normal       STARTTLS with the given certificate, then AUTH PLAIN with one known login required
  no-starttls  a server that offers no STARTTLS at all
  silent       accepts connections and never says a word
--delay makes the server think that long before answering MAIL, each RCPT and the end of the data.

Each accepted message is stored in OUTDIR as N.eml (the bytes received) and N.json (envelope, TLS, login).
Prints "ready PORT" once listening; stops on stdin end-of-file or after --lifetime seconds. Binds 127.0.0.1.
"""
import asyncio
import base64
import email
import email.policy
import logging
import socket
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

import peerlib


class Sink:
    def __init__(self, outdir, refuse, delay):
        self.records = peerlib.Records(outdir)
        self.refuse = refuse
        self.delay = delay

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        await asyncio.sleep(self.delay)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        await asyncio.sleep(self.delay)
        if self.refuse and address.lower().startswith(self.refuse.lower()):
            return "550 5.1.1 Mailbox unavailable: " + address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        await asyncio.sleep(self.delay)
        raw = envelope.original_content or envelope.content
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "login": session.auth_data if isinstance(session.auth_data, str) else None,
        }
        try:
            summary["parsed"] = parse(raw)
        except Exception as e:  # a message the tests will find unreadable
            summary["parse_error"] = repr(e)
        self.records.add(raw, ".eml", summary)
        return "250 Message accepted for delivery"


def parse(raw):
    """Decodes the message with Python's own mail package, independent of the sender's encoder."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    body = msg.get_body(preferencelist=("plain", "html"))
    out = {
        "subject": str(msg["Subject"] or ""),
        "from": str(msg["From"] or ""),
        "to": str(msg["To"] or ""),
        "cc": str(msg["Cc"] or ""),
        "reply_to": str(msg["Reply-To"] or ""),
        "has_bcc": "Bcc" in msg,
        "body_type": body.get_content_type() if body is not None else "",
        "body": body.get_content() if body is not None else "",
        "defects": [repr(d) for d in msg.defects],
        "attachments": [],
    }
    for part in msg.iter_attachments():
        data = part.get_content()
        if isinstance(data, str):
            data = data.encode("utf-8")
        out["attachments"].append({
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "data_b64": base64.b64encode(data).decode("ascii"),
        })
    return out


def make_authenticator(user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        if mechanism != "PLAIN" or not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        if auth_data.login.decode() == user and auth_data.password.decode() == password:
            return AuthResult(success=True, auth_data=user)
        # handled=False so that the server answers 535 instead of leaving the client waiting
        return AuthResult(success=False, handled=False)
    return authenticator


def run_silent(port):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((peerlib.HOST, port))
    srv.listen(8)
    held = []

    def accept():
        while True:
            try:
                conn, _ = srv.accept()
                held.append(conn)
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()
    return srv


def main():
    # The refusals the tests provoke are expected: keep the test output readable.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    ap = peerlib.arguments(cert_required=False)
    ap.add_argument("--mode", default="normal", choices=["normal", "no-starttls", "silent"])
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--refuse", default="")
    ap.add_argument("--delay", type=float, default=0)
    args = ap.parse_args()

    port = peerlib.free_port()
    if args.mode == "silent":
        stop = run_silent(port).close
    else:
        handler = Sink(args.outdir, args.refuse, args.delay)
        kwargs = dict(hostname=peerlib.HOST, port=port, auth_required=True,
                      authenticator=make_authenticator(args.user, args.password))
        if args.mode == "normal":
            kwargs.update(tls_context=peerlib.tls_context(args.cert, args.key), require_starttls=True,
                          auth_require_tls=True)
        else:
            kwargs.update(auth_require_tls=False)
        controller = Controller(handler, **kwargs)
        controller.start()
        stop = controller.stop
    peerlib.serve(port, args.lifetime, stop)


if __name__ == "__main__":
    main()
