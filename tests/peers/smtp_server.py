#!/usr/bin/python3
"""A real SMTP server for the tests: every message received is written to --dir
as NNNN.eml, with NNNN.env holding the envelope (MAIL FROM, then each RCPT TO);
every recipient it accepts is appended to rcpt.log, so a test can tell a mail it
was receiving when the client died. Prints "PORT <n>" once it listens on 127.0.0.1."""
import argparse
import asyncio
import os
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

# Where --silent-at makes the server stop talking: before its greeting, or instead of
# its reply to EHLO, MAIL FROM, RCPT TO, DATA, the final "." (that mail is kept) or QUIT.
PHASES = ("greeting", "ehlo", "mail", "rcpt", "data", "dot", "quit")


class Store:
    def __init__(self, folder, reject_rcpt, fail_after=None, drop_at=None, discard=False,
                 reject_sender=False, defer_rcpt=None, defer_times=None, hang_at=None, silent_quit=False,
                 slow_mail=0, close_at_dot=None, idle_end=None, idle_time=None, idle_end_at_mail=None,
                 refuse_dot=None):
        self.folder = folder
        self.idle_end = idle_end
        self.idle_time = idle_time
        self.idle_end_at_mail = idle_end_at_mail
        self.refuse_dot = refuse_dot
        self.refuse_next_connection = False
        self.dots = 0
        self.close_at_dot = close_at_dot
        self.silent_at = None
        self.count = 0
        self.reject_rcpt = reject_rcpt
        self.fail_after = fail_after
        self.drop_at = drop_at
        self.discard = discard
        self.reject_sender = reject_sender
        self.defer_rcpt = defer_rcpt
        self.defer_left = defer_times  # None: every time
        self.hang_at = hang_at
        self.silent_quit = silent_quit
        self.slow_mail = slow_mail
        self.slow_mails = None  # None: every mail is answered late
        self.hold_until = None
        self.hold_at = None  # a phase held (once) until hold_until exists, instead of the first mail's reply
        self.held_elsewhere = False
        self.hold_left = 1  # the phase's occurrence held: the first, or --hold-mail's
        self.rcpt_log = None if discard else open(os.path.join(folder, "rcpt.log"), "a", buffering=1)

    async def fall_silent(self, phase):
        """At the phase --silent-at names, once: the client waits for a reply that never
        comes (nor one to QUIT); silent.log tells the test that it does."""
        if self.silent_at != phase:
            return
        self.silent_at = None  # a later connection is served again
        with open(os.path.join(self.folder, "silent.log"), "a") as f:
            f.write(phase + "\n")
        await asyncio.sleep(3600)

    async def hold(self, phase):
        """At the phase --hold-at names, once: the reply waits until the --hold-until file
        exists; held.log tells the test that it waits."""
        if self.hold_at != phase:
            return
        self.hold_left -= 1
        if self.hold_left > 0:
            return
        self.hold_at = None
        with open(os.path.join(self.folder, "held.log"), "a") as f:
            f.write(phase + "\n")
        while not os.path.exists(self.hold_until):
            await asyncio.sleep(0.02)

    def end_idle(self, server):
        """As mail servers end a connection left idle: 421, then hang up or (--idle-end open)
        leave the socket open and answer nothing more. idle.log gets a line for each."""
        server.session.ended = True
        server.idle_ended = True
        server.transport.write(b"421 4.4.2 127.0.0.1 Error: timeout exceeded\r\n")
        with open(os.path.join(self.folder, "idle.log"), "a") as f:
            f.write("421 " + (self.idle_end or "close") + "\n")
        if self.idle_end != "open":
            server.transport.close()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        await self.fall_silent("ehlo")
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if getattr(session, "ended", False):
            if server.idle_ended:  # a mail into a connection the server ended: idle.log tells the test
                with open(os.path.join(self.folder, "idle.log"), "a") as f:
                    f.write("MAIL after 421\n")
            await asyncio.sleep(3600)
        await self.fall_silent("mail")
        if self.fail_after is not None and self.count >= self.fail_after:
            self.fail_after = None  # once: a later connection is served again
            # A client may try a mail refused so on a connection that carried mail before
            # once more, over a new connection: the service is down for that one too.
            self.refuse_next_connection = getattr(server, "carried", False)
            asyncio.get_running_loop().call_later(0.05, server.transport.close)
            return "421 4.3.0 Service shutting down"
        if self.idle_end_at_mail is not None and self.count + 1 == self.idle_end_at_mail \
                and getattr(server, "carried", False):
            # The connection's idle time ran out just as this MAIL FROM came: the 421
            # answers it. Once: the next connection is served.
            self.idle_end_at_mail = None
            self.end_idle(server)
            await asyncio.sleep(3600)
        if self.reject_sender:
            return "550 5.7.1 Sender address rejected: not allowed to send"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        await self.fall_silent("rcpt")
        await self.hold("rcpt")
        if self.reject_rcpt and address.lower().startswith(self.reject_rcpt.lower()):
            return "550 5.1.1 mailbox unavailable"
        if self.defer_rcpt and address.lower().startswith(self.defer_rcpt.lower()) \
                and (self.defer_left is None or self.defer_left > 0):
            if self.defer_left is not None:
                self.defer_left -= 1
            return "452 4.2.2 Mailbox full"
        envelope.rcpt_tos.append(address)
        if self.rcpt_log:
            self.rcpt_log.write(address + "\n")
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        await self.fall_silent("quit")
        if self.silent_quit:
            await asyncio.sleep(3600)  # the client waits for a goodbye that never comes
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        self.dots += 1
        if self.refuse_dot is not None and self.dots == self.refuse_dot:
            self.refuse_dot = None  # once: the mail is not kept
            server.keep_transaction = True
            return "500 5.6.0 Message refused"
        if self.close_at_dot is not None and self.dots == self.close_at_dot:
            self.close_at_dot = None  # once: the mail is not kept, and a new connection is served again
            session.ended = True  # nothing more is answered on this connection before it closes
            asyncio.get_running_loop().call_later(0.3, server.transport.close)
            return "421 4.3.0 Service shutting down"
        self.count += 1
        server.carried = True
        if self.idle_time is not None:
            server.idle_handle = asyncio.get_running_loop().call_later(self.idle_time, self.end_idle, server)
        if self.discard:
            return "250 Message accepted"
        base = os.path.join(self.folder, "%04d" % self.count)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        os.rename(base + ".tmp", base + ".eml")
        await self.fall_silent("dot")
        if self.slow_mail and (self.slow_mails is None or self.count <= self.slow_mails):
            await asyncio.sleep(self.slow_mail)  # kept, and answered late
        if self.hang_at is not None and self.count == self.hang_at:
            self.hang_at = None  # kept, and the client waits for an answer that never comes
            await asyncio.sleep(3600)
        if self.hold_until and not self.held_elsewhere and self.count == 1:
            # Kept; answered (or dropped) only once the test says so.
            while not os.path.exists(self.hold_until):
                await asyncio.sleep(0.02)
        if self.drop_at is not None and self.count == self.drop_at:
            self.drop_at = None  # kept, but the client never hears so
            server.transport.abort()
        return "250 Message accepted"


class FallingSilentSMTP(SMTP):
    """aiosmtpd's server, silent where its handler's hooks cannot be: the greeting and DATA."""

    idle_ended = False

    async def _handle_client(self):
        if self.event_handler.refuse_next_connection:
            self.event_handler.refuse_next_connection = False
            await self.push("421 4.3.0 Service shutting down")
            self.transport.close()
            return
        await self.event_handler.fall_silent("greeting")
        await self.event_handler.hold("greeting")
        await super()._handle_client()

    def connection_lost(self, error):
        handle = getattr(self, "idle_handle", None)
        if handle is not None:
            handle.cancel()
        super().connection_lost(error)

    def _reset_timeout(self, duration=None):
        # Every command the client gives ends its connection's idle time (--idle-time).
        handle = getattr(self, "idle_handle", None)
        if handle is not None:
            handle.cancel()
            self.idle_handle = None
        super()._reset_timeout(duration)

    def _set_post_data_state(self):
        # --refuse-dot: as a loose server, the refused mail's transaction stays open.
        if getattr(self, "keep_transaction", False):
            self.keep_transaction = False
            return
        super()._set_post_data_state()

    async def smtp_DATA(self, arg):
        if self.envelope.rcpt_tos:
            await self.event_handler.fall_silent("data")
            await self.event_handler.hold("data")
        await super().smtp_DATA(arg)


class FallingSilentController(Controller):
    def factory(self):
        return FallingSilentSMTP(self.handler, **self.SMTP_kwargs)


async def refusing_greeting(reader, writer):
    """RFC 5321 3.1: a server that will not serve greets with 554 and then
    answers nothing but QUIT."""
    writer.write(b"554 5.3.2 No SMTP service here\r\n")
    await writer.drain()
    while True:
        line = await reader.readline()
        if not line:
            break
        if line.strip().upper() == b"QUIT":
            writer.write(b"221 2.0.0 Bye\r\n")
            await writer.drain()
            break
        writer.write(b"503 5.5.1 No SMTP service here\r\n")
        await writer.drain()
    writer.close()


def serve_refusing_greeting():
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(asyncio.start_server(refusing_greeting, "127.0.0.1", 0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    import threading
    threading.Thread(target=loop.run_forever, daemon=True).start()
    sys.stdin.read()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--reject-rcpt")
    p.add_argument("--fail-after", type=int)
    p.add_argument("--drop-at", type=int)
    p.add_argument("--close-at-dot", type=int, help="answer mail N's final '.' with 421 and hang up, once")
    p.add_argument("--hang-at", type=int, help="keep mail N and never answer it (nor QUIT), once")
    p.add_argument("--silent-quit", action="store_true", help="never answer QUIT")
    p.add_argument("--slow-mail", type=float, default=0, help="answer each mail after this many seconds")
    p.add_argument("--slow-mails", type=int, help="...only the first N mails")
    p.add_argument("--hold-until", help="keep the first mail and go on with it only once this file exists")
    p.add_argument("--hold-at", choices=("greeting", "rcpt", "data"),
                   help="with --hold-until: hold this reply instead (the greeting, or the reply to RCPT TO or "
                        "DATA), once")
    p.add_argument("--hold-mail", type=int, default=1, help="with --hold-at: hold that reply of mail N (default 1)")
    p.add_argument("--silent-at", choices=PHASES, help="fall silent there, once (see PHASES)")
    p.add_argument("--idle-time", type=float,
                   help="end a connection left idle this many seconds after a mail with 421 (see --idle-end)")
    p.add_argument("--idle-end", choices=("close", "open"), default="close",
                   help="after the idle 421: hang up, or leave the socket open and answer nothing more")
    p.add_argument("--idle-end-at-mail", type=int,
                   help="the idle time of a connection that carried mail runs out as mail N's MAIL FROM comes, once")
    p.add_argument("--refuse-dot", type=int,
                   help="answer mail N's final '.' with 500 and leave its transaction open, once")
    p.add_argument("--discard", action="store_true")
    p.add_argument("--refuse-greeting", action="store_true", help="554 greeting, no service")
    p.add_argument("--reject-sender", action="store_true", help="550 to every MAIL FROM")
    p.add_argument("--defer-rcpt", help="452 to recipients starting with this")
    p.add_argument("--defer-times", type=int, help="...only this many times")
    a = p.parse_args()
    if a.refuse_greeting:
        serve_refusing_greeting()
        return

    kwargs = {}
    if a.user:
        def auth(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == a.user \
                and auth_data.password.decode() == a.password
            # handled=False: the server itself answers 535 to a refused login.
            return AuthResult(success=ok, handled=False)
        kwargs = dict(authenticator=auth, auth_required=True, auth_require_tls=False)

    # The controller checks itself by connecting to the port it was given, so it
    # needs a real one: take a free port from the system first.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    store = Store(a.dir, a.reject_rcpt, a.fail_after, a.drop_at, a.discard, a.reject_sender, a.defer_rcpt,
                  a.defer_times, a.hang_at, a.silent_quit, a.slow_mail, a.close_at_dot, a.idle_end, a.idle_time,
                  a.idle_end_at_mail, a.refuse_dot)
    controller = FallingSilentController(store, hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    store.silent_at = a.silent_at  # not for the controller's own check of the port
    store.slow_mails = a.slow_mails
    store.hold_until = a.hold_until
    store.hold_at = a.hold_at
    store.hold_left = a.hold_mail
    store.held_elsewhere = a.hold_at is not None
    print("PORT %d" % port, flush=True)
    try:
        sys.stdin.read()  # runs until the test closes our stdin or kills us
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
