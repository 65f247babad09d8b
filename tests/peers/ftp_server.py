#!/usr/bin/python3
"""A real FTP server for the tests, rooted at --root with one user.
Prints "PORT <n>" once it listens on 127.0.0.1.

Options for the harder cases:
  --tls DIR          make a self-signed certificate at start (DIR/cert.pem),
                     print "FINGERPRINT <sha256>" and require TLS before login
  --greeting-delay S send the greeting S seconds late
  --reply-delay S    answer every command S seconds late
  --extra-entry NAME a made-up entry (any bytes but CR LF) added to every listing
  --no-mlsd         answer MLSD with 500, so clients read LIST
  --log FILE         one line per event: LOGIN <user>, CMD <command> [arg],
                     STOR <name> TYPE <A|I>, RETR <name> TYPE <A|I>
                     (the PASS argument is never written)
"""
import argparse
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

LOG_LOCK = threading.Lock()


def make_certificate(directory):
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.get_subject().CN = "localhost"
    cert.set_serial_number(int.from_bytes(os.urandom(8), "big"))
    cert.gmtime_adj_notBefore(-60)
    cert.gmtime_adj_notAfter(3600 * 24)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
        crypto.X509Extension(b"subjectAltName", False, b"DNS:localhost,IP:127.0.0.1"),
    ])
    cert.sign(key, "sha256")
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "cert.pem")
    with open(path, "wb") as f:
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    return path, cert.digest("sha256").decode()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--tls")
    p.add_argument("--greeting-delay", type=float, default=0)
    p.add_argument("--reply-delay", type=float, default=0)
    p.add_argument("--extra-entry", action="append", default=[])
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--log")
    a = p.parse_args()
    logging.basicConfig(level=logging.WARNING)

    def log(line):
        if a.log:
            with LOG_LOCK, open(a.log, "a", encoding="utf-8", errors="surrogateescape") as f:
                f.write(line + "\n")

    base = FTPHandler
    fingerprint = None
    if a.tls:
        from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler
        certfile, fingerprint = make_certificate(a.tls)

        class DTP(TLS_DTPHandler):
            # libcurl starts the data connection's handshake before it sends the
            # transfer command; stay readable so the handshake is not cut off.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

        base = TLS_FTPHandler
        base.certfile = certfile
        base.tls_control_required = True
        base.tls_data_required = True
        base.dtp_handler = DTP

    extra = [e.encode("utf-8", "surrogateescape") for e in a.extra_entry]

    class Handler(base):
        def handle(self):
            if a.greeting_delay:
                self.ioloop.call_later(a.greeting_delay, base.handle, self)
            else:
                super().handle()

        def pre_process_command(self, line, cmd, arg):
            log("CMD %s" % cmd if cmd == "PASS" or not arg else "CMD %s %s" % (cmd, arg))
            if a.reply_delay:
                time.sleep(a.reply_delay)
            super().pre_process_command(line, cmd, arg)

        def on_login(self, username):
            log("LOGIN %s" % username)

        def ftp_STOR(self, file, mode="w"):
            log("STOR %s TYPE %s" % (os.path.basename(file), "A" if self._current_type == "a" else "I"))
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            log("RETR %s TYPE %s" % (os.path.basename(file), "A" if self._current_type == "a" else "I"))
            return super().ftp_RETR(file)

        def _extra_lines(self, path, facts):
            if not extra or os.path.realpath(path) != os.path.realpath(a.root):
                return b""
            out = b""
            for name in extra:
                if facts:
                    out += b"type=file;size=1; " + name + b"\r\n"
                else:
                    out += b"-rw-r--r--   1 user     group           1 Jan 01 00:00 " + name + b"\r\n"
            return out

        def ftp_LIST(self, path):
            text = self._extra_lines(path, False)
            if not text:
                return super().ftp_LIST(path)
            listing = self.run_as_current_user(self.fs.listdir, path)
            iterator = self.fs.format_list(path, listing)
            from pyftpdlib.handlers import BufferedIteratorProducer
            producer = BufferedIteratorProducer(iter([b"".join(iterator) + text]))
            self.push_dtp_data(producer, isproducer=True, cmd="LIST")
            return path

        def ftp_MLSD(self, path):
            if a.no_mlsd:
                self.respond('500 Command "MLSD" not understood.')
                return
            text = self._extra_lines(path, True)
            if not text:
                return super().ftp_MLSD(path)
            listing = self.run_as_current_user(self.fs.listdir, path)
            perms = self.authorizer.get_perms(self.username)
            iterator = self.fs.format_mlsx(path, listing, perms, self._current_facts)
            data = b"".join(iterator) + text
            from pyftpdlib.handlers import BufferedIteratorProducer
            producer = BufferedIteratorProducer(iter([data]))
            self.push_dtp_data(producer, isproducer=True, cmd="MLSD")
            return path

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    if fingerprint:
        print("FINGERPRINT %s" % fingerprint, flush=True)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    t = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
    t.start()
    sys.stdin.read()
    server.close_all()


if __name__ == "__main__":
    main()
