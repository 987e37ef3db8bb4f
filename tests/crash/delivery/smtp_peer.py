#!/usr/bin/python3
"""SMTP peer of the delivery tests: aiosmtpd on 127.0.0.1 at a free port, printed on stdout.

Every message is saved as OUT/N.eml (as received, dots unstuffed by the server) and, unless
--sink, read back with Python's email parser into OUT/N.txt (one tab-separated fact a line) and
OUT/N.text (the decoded text part, UTF-8). Recipients whose local part starts with "refuse" are
refused with 550; a message for a recipient starting with "stall" is never answered; for a
recipient starting with "drop" the server goes away in the middle of the message's data.
"""
import argparse
import asyncio
import email
import email.policy
import email.utils
import hashlib
import os

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, out, sink):
        self.out = out
        self.sink = sink
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.startswith("stall") for r in envelope.rcpt_tos):
            await asyncio.sleep(3600)
        self.count += 1
        base = os.path.join(self.out, str(self.count))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.content)
        if not self.sink:
            self.describe(base, session, envelope)
        os.rename(base + ".eml.part", base + ".eml")
        return "250 2.0.0 Message accepted for delivery"

    def describe(self, base, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        facts = [("from", envelope.mail_from)]
        facts += [("rcpt", r) for r in envelope.rcpt_tos]
        facts.append(("auth", session.auth_data if session.authenticated else "-"))
        defects = [d for part in msg.walk() for d in part.defects]
        facts.append(("defects", str(len(defects)) + "".join(" " + type(d).__name__ for d in defects)))
        facts.append(("subject", str(msg["Subject"])))
        facts.append(("from-header", str(msg["From"])))
        facts.append(("to-header", str(msg["To"])))
        facts.append(("date", email.utils.parsedate_to_datetime(msg["Date"]).isoformat()))
        facts.append(("message-id", str(msg["Message-ID"])))
        facts.append(("multipart", msg.get_content_type()))
        text = None
        for part in msg.iter_parts():
            if part.get_content_disposition() == "attachment":
                data = part.get_payload(decode=True)
                facts.append(("attachment", "%s\t%s\t%s" % (part.get_filename(), part.get_content_type(),
                                                             hashlib.md5(data).hexdigest())))
            elif text is None and part.get_content_type() == "text/plain":
                text = part.get_content()
                facts.append(("text", "%s\t%s" % (part.get_content_charset(), part["Content-Transfer-Encoding"])))
        with open(base + ".text", "wb") as f:
            f.write((text or "").encode("utf-8"))
        with open(base + ".txt", "w", encoding="utf-8") as f:
            for key, value in facts:
                f.write("%s\t%s\n" % (key, value))


class SMTPPeer(SMTP):
    """The server that drops the connection inside DATA for "drop" recipients."""

    async def smtp_DATA(self, arg):
        if self.envelope.rcpt_tos and any(r.startswith("drop") for r in self.envelope.rcpt_tos):
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            await self._reader.readline()
            self.transport.abort()
            return
        await super().smtp_DATA(arg)


class SMTP502(SMTPPeer):
    """A server that answers AUTH with 502."""

    async def smtp_AUTH(self, arg):
        await self.push("502 5.5.1 Command not implemented")


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", default="relatorio")
    parser.add_argument("--password", default="s3nha-çá")
    parser.add_argument("--auth-502", action="store_true")
    parser.add_argument("--sink", action="store_true")
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False, auth_data=args.user if ok else None)

    handler = Handler(args.out, args.sink)
    kind = SMTP502 if args.auth_502 else SMTPPeer
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: kind(handler, authenticator=authenticator, auth_require_tls=False,
                     data_size_limit=64 << 20, hostname="peer.test"),
        "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
