#!/usr/bin/python3
"""A real FTP server for the tests, rooted at --root with one user.
Prints "PORT <n>" once it listens on 127.0.0.1.

Options for the harder cases:
  --tls DIR          make a self-signed certificate at start (DIR/cert.pem),
                     print "FINGERPRINT <sha256>" and require TLS before login
  --cert-by-ca       ...the certificate is issued by a made-up authority whose own
                     certificate is DIR/ca.pem, not self-signed
  --cert-expired     ...the certificate expired a day ago
  --cert-name NAME   ...the certificate names NAME only (not localhost, 127.0.0.1)
  --tls-old          ...TLS 1.0 is the only version the server speaks
  --no-prot-p        ...PROT P is answered 534 and listings and files move in
                     the clear, as servers that encrypt the login alone do
  --greeting-delay S send the greeting S seconds late
  --reply-delay S    answer every command S seconds late
  --extra-entry NAME a made-up entry (any bytes but CR LF) added to every listing
  --no-mlsd         answer MLSD with 500, so clients read LIST
  --hide-dot-files   LIST and NLST leave out names beginning with a dot, as many
                     hosts' servers do (MLSD, where there is one, shows them)
  --dot-files-with-a ...except "LIST -a", which shows them, "." and ".." included
  --drop-after N     close the connection once N bytes of a transfer moved
  --drop-file TEXT[@N]  ...only for files whose name holds TEXT (with @N: from the
                     Nth such transfer on, counted over every connection)
  --stall "CMD[ TEXT]=S[@N]"  answer the command CMD (whose argument holds TEXT)
                     S seconds late; other connections go on. With @N only the
                     Nth such command and those after it (counted over every
                     connection), e.g. "USER=600@2": the second login is not answered
  --raw-line TEXT    a line (malformed or not) added to every login-folder listing
  --endless-listing N  the login folder's listing never ends: made-up files whose
                     names are N bytes long, one after another
  --trickle-listing "FOLDER=S[,N]"  the listing of FOLDER (from the root; "" for
                     the login folder) sends one made-up file name every S seconds,
                     for ever (or N names, then it ends)
  --no-chmod         refuse SITE CHMOD (550), as hosts without it do
  --no-final-reply "CMD[ TEXT][@N]"  after the data of CMD (STOR, RETR, MLSD, LIST;
                     whose argument holds TEXT) has moved, the 226 is never sent;
                     any other command (RNTO, DELE...) is carried out and its reply
                     never sent; the connection stays open and silent. With @N only
                     from the Nth such command on, counted over every connection
  --refuse "CMD[ TEXT]"  answer the command CMD (whose argument holds TEXT) with 550
  --made-then-refused "STOR[ TEXT]"  that store makes its file (empty), logged
                     "MADE <name>", and is then answered "425 Security: Bad IP
                     connecting.", as vsftpd does to a data connection from another
                     address than the login's
  --hold "CMD[ TEXT][@N]"  the command CMD (whose argument holds TEXT; with @N only
                     its Nth time) is neither carried
                     out nor answered until the file --let-go names exists (logged
                     HOLDING <command> <arg>); then it is, also when the client has left
                     meanwhile: a command on one path (DELE, MKD, RMD) is carried out on
                     the server's folder, its answer going nowhere (a STOR makes its
                     file, empty) (logged CARRIED OUT
                     <command> <arg>)
  --let-go FILE      see --hold
  --no-rename-over   answer RNTO onto an existing entry with 550, as servers that
                     do not replace files on rename do; always answered, whatever
                     --no-final-reply holds back
  --taken-by-another NAME  as another upload of NAME that used the same temporary
                     file and renamed it first: at the first RNFR of a ".lqpart-" file
                     whose name ends in NAME, that file gets the other upload's bytes
                     ("another upload's NAME") and is renamed onto NAME before the
                     RNFR is answered (logged TAKEN <file>)
  --silent-auth      answer AUTH with 234, then read and send nothing more on that
                     connection (a TLS handshake the server never takes up)
  Always: any STOR, RETR, DELE, RNFR, RNTO, MKD or RMD naming an entry that
  starts with "deny" is refused with 550.
  --idle-time S      a control connection idle for S seconds is ended with
                     "421 Control connection timed out." and closed (logged IDLE END)
  --idle-end-open    ...the 421 is sent but the connection is left open
  --log FILE         one line per event: LOGIN <user>, CMD <command> [arg],
                     STOR <name> TYPE <A|I>, RETR <name> TYPE <A|I>,
                     HELD <reply> (a final reply kept back), SILENT AUTH
                     (the PASS argument is never written)
"""
import argparse
import logging
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

LOG_LOCK = threading.Lock()


def make_certificate(directory, by_ca=False, expired=False, name=None):
    from OpenSSL import crypto
    os.makedirs(directory, exist_ok=True)

    def made(subject, issuer, issuer_key, names, authority, leaf=True):
        key = crypto.PKey()
        key.generate_key(crypto.TYPE_RSA, 2048)
        cert = crypto.X509()
        cert.set_version(2)
        cert.get_subject().CN = subject
        cert.set_serial_number(int.from_bytes(os.urandom(8), "big"))
        if expired and leaf:
            cert.gmtime_adj_notBefore(-3600 * 48)
            cert.gmtime_adj_notAfter(-3600 * 24)
        else:
            cert.gmtime_adj_notBefore(-60)
            cert.gmtime_adj_notAfter(3600 * 24)
        cert.set_issuer(issuer.get_subject() if issuer else cert.get_subject())
        cert.set_pubkey(key)
        extensions = [crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE" if authority else b"CA:FALSE")]
        if names:
            extensions.append(crypto.X509Extension(b"subjectAltName", False, names.encode()))
        cert.add_extensions(extensions)
        cert.sign(issuer_key or key, "sha256")
        return cert, key

    names = "DNS:%s" % name if name else "DNS:localhost,IP:127.0.0.1"
    subject = name or "localhost"
    if by_ca:
        ca, ca_key = made("Test Authority", None, None, None, True, leaf=False)
        with open(os.path.join(directory, "ca.pem"), "wb") as f:
            f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, ca))
        cert, key = made(subject, ca, ca_key, names, False)
    else:
        # Self-signed as a CA, so that it can stand as its own trusted authority.
        cert, key = made(subject, None, None, names, True)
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
    p.add_argument("--cert-by-ca", action="store_true")
    p.add_argument("--cert-expired", action="store_true")
    p.add_argument("--cert-name")
    p.add_argument("--tls-old", action="store_true")
    p.add_argument("--no-prot-p", action="store_true")
    p.add_argument("--greeting-delay", type=float, default=0)
    p.add_argument("--reply-delay", type=float, default=0)
    p.add_argument("--extra-entry", action="append", default=[])
    p.add_argument("--no-mlsd", action="store_true")
    p.add_argument("--hide-dot-files", action="store_true")
    p.add_argument("--dot-files-with-a", action="store_true")
    p.add_argument("--drop-after", type=int, default=-1)
    p.add_argument("--drop-file", default="")
    p.add_argument("--stall", action="append", default=[])
    p.add_argument("--raw-line", action="append", default=[])
    p.add_argument("--endless-listing", type=int, default=0)
    p.add_argument("--trickle-listing", default="")
    p.add_argument("--no-chmod", action="store_true")
    p.add_argument("--no-final-reply", action="append", default=[])
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--hold", action="append", default=[])
    p.add_argument("--let-go")
    p.add_argument("--no-rename-over", action="store_true")
    p.add_argument("--make-and-hold", action="append", default=[])
    p.add_argument("--made-then-refused", action="append", default=[])
    p.add_argument("--taken-by-another")
    p.add_argument("--silent-auth", action="store_true")
    p.add_argument("--idle-time", type=float, default=0)
    p.add_argument("--idle-end-open", action="store_true")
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
        certfile, fingerprint = make_certificate(a.tls, a.cert_by_ca, a.cert_expired, a.cert_name)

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
        base.tls_data_required = not a.no_prot_p
        base.dtp_handler = DTP
        if a.tls_old:
            from OpenSSL import SSL
            context = base.get_ssl_context()
            context.set_cipher_list(b"DEFAULT:@SECLEVEL=0")
            context.set_min_proto_version(SSL.TLS1_VERSION)
            context.set_max_proto_version(SSL.TLS1_VERSION)

    extra = [e.encode("utf-8", "surrogateescape") for e in a.extra_entry]
    raw_lines = [e.encode("utf-8", "surrogateescape") for e in a.raw_line]
    stalls = []  # (command, text its argument holds, seconds, from the Nth on)
    for item in a.stall:
        key, _, value = item.partition("=")
        cmd, _, holds = key.partition(" ")
        seconds, _, first = value.partition("@")
        stalls.append((cmd.upper(), holds, float(seconds), int(first or 1)))
    stall_seen = [0] * len(stalls)
    guarded = ("STOR", "RETR", "DELE", "RNFR", "RNTO", "MKD", "RMD")
    with_data = ("STOR", "STOU", "APPE", "RETR", "LIST", "NLST", "MLSD")
    def nth(item):
        # "TEXT@N": (TEXT, N); N is 1 without it.
        text, at, first = item.rpartition("@")
        return (text, int(first)) if at and first.isdigit() else (item, 1)

    no_final = []  # (command, text its argument holds, from the Nth on)
    for item in a.no_final_reply:
        item, first = nth(item)
        cmd, _, holds = item.partition(" ")
        no_final.append((cmd.upper(), holds, first))
    no_final_seen = [0] * len(no_final)
    drop_file, drop_from = nth(a.drop_file)
    drop_seen = [0]
    refused = []  # (command, text its argument holds)
    for item in a.refuse:
        cmd, _, holds = item.partition(" ")
        refused.append((cmd.upper(), holds))
    made_held = []  # (command, text its argument holds)
    for item in a.make_and_hold:
        cmd, _, holds = item.partition(" ")
        made_held.append((cmd.upper(), holds))
    made_refused = []  # (command, text its argument holds)
    for item in a.made_then_refused:
        cmd, _, holds = item.partition(" ")
        made_refused.append((cmd.upper(), holds))
    held = []  # (command, text its argument holds, only its Nth time or 0 for every time)
    for item in a.hold:
        item, _, only = item.partition("@")
        cmd, _, holds = item.partition(" ")
        held.append((cmd.upper(), holds, int(only or 0)))
    held_seen = [0] * len(held)
    taken = [False]
    # Connections left silent: kept here so that they are not closed when dropped.
    silenced = []
    trickle_folder, _, trickle_pace = a.trickle_listing.partition("=")
    trickle_pace, _, trickle_names = trickle_pace.partition(",")
    trickle_names = int(trickle_names or 0)
    trickle_path = os.path.realpath(os.path.join(a.root, trickle_folder.strip("/"))) if trickle_pace else None

    class DropDTP(base.dtp_handler):
        # Ends the whole connection once --drop-after bytes of a chosen file moved.
        def _dropping(self):
            return a.drop_after >= 0 and getattr(self.cmd_channel, "drop_this", False)

        def _drop(self):
            channel = self.cmd_channel
            channel.drop_this = False
            channel.ioloop.call_later(0, channel.close)

        def use_sendfile(self):
            return False if self._dropping() else super().use_sendfile()

        def send(self, data):
            if not self._dropping():
                return super().send(data)
            room = a.drop_after - self.tot_bytes_sent
            if room <= 0:
                self._drop()
                return 0
            return super().send(data[:room])

        def handle_read(self):
            super().handle_read()
            if self._dropping() and self.tot_bytes_received >= a.drop_after:
                self._drop()

        handle_read_event = handle_read

        # A trickling listing: instead of closing once the (empty) data is sent,
        # one more line goes out every --trickle-listing seconds, for ever.
        def close_when_done(self):
            facts = getattr(self.cmd_channel, "trickle_facts", None)
            if facts is None:
                return super().close_when_done()
            self.cmd_channel.trickle_facts = None
            count = [0]

            def tick():
                if self._closed:
                    return
                if trickle_names and count[0] >= trickle_names:
                    super(DropDTP, self).close_when_done()
                    return
                count[0] += 1
                name = b"t%06d.htm" % count[0]
                if facts:
                    self.push(b"type=file;size=1; " + name + b"\r\n")
                else:
                    self.push(b"-rw-r--r--   1 user     group           1 Jan 01 00:00 " + name + b"\r\n")
                self.ioloop.call_later(float(trickle_pace), tick)

            tick()

    class FS(AbstractedFS):
        hide_dots = False  # set while a LIST or NLST reads the folder
        dot_dirs = False  # set while a "LIST -a" reads it

        def listdir(self, path):
            names = super().listdir(path)
            if self.hide_dots:
                names = [n for n in names if not n.startswith("." if isinstance(n, str) else b".")]
            if self.dot_dirs:
                names = [".", ".."] + names
            return names

    class Handler(base):
        abstracted_fs = FS

        def handle(self):
            if a.greeting_delay:
                self.ioloop.call_later(a.greeting_delay, base.handle, self)
            else:
                super().handle()

        dtp_handler = DropDTP
        if a.idle_time:
            timeout = a.idle_time
        drop_this = False
        hold_final = False
        hold_reply = "226"  # the start of the reply kept back

        client_gone = False  # a held command is carried out after the client left

        def respond(self, resp, logfun=logging.debug):
            if self.client_gone:
                return
            if self.hold_final and resp.startswith(self.hold_reply):
                self.hold_final = False
                log("HELD %s" % resp)
                return
            super().respond(resp, logfun=logfun)

        def pre_process_command(self, line, cmd, arg):
            log("CMD %s" % cmd if cmd == "PASS" or not arg else "CMD %s %s" % (cmd, arg))
            if cmd == "LIST":
                # "LIST -a [path]", as ls takes it
                options, _, rest = (arg or "").partition(" ") if (arg or "").startswith("-") else ("", "", arg)
                self.list_all = "a" in options
                if options:
                    arg = rest
            if cmd == "AUTH" and a.silent_auth:
                self.respond("234 AUTH %s successful." % (arg or "TLS").upper())
                self.del_channel()
                silenced.append(self)
                log("SILENT AUTH")
                return
            if cmd == "PROT" and a.no_prot_p and (arg or "").upper() == "P":
                self.respond("534 Protection level P not accepted.")
                return
            if (cmd == "RNFR" and a.taken_by_another and not taken[0] and self.authenticated and arg):
                base_name = os.path.basename(arg)
                if base_name.startswith(".lqpart-") and base_name.endswith(a.taken_by_another):
                    path = self.fs.ftp2fs(arg)
                    if os.path.isfile(path):
                        taken[0] = True
                        with open(path, "wb") as f:
                            f.write(("another upload's %s" % a.taken_by_another).encode())
                        os.replace(path, os.path.join(os.path.dirname(path), a.taken_by_another))
                        log("TAKEN %s" % base_name)
            if (cmd == "RNTO" and a.no_rename_over and self.authenticated and arg
                    and self.fs.lexists(self.fs.ftp2fs(arg))):
                self._rnfr = None
                self.respond("550 Cannot rename onto an existing file.")
                return
            for i, (name, holds, first) in enumerate(no_final):
                if cmd == name and holds in (arg or ""):
                    no_final_seen[i] += 1
                    if no_final_seen[i] >= first:
                        self.hold_final = True
                        self.hold_reply = "226" if cmd in with_data else ""
            if any(cmd == name and holds in (arg or "") for name, holds in refused):
                self.respond("550 Not allowed.")
                return
            if cmd in guarded and arg and os.path.basename(arg.rstrip("/")).startswith("deny"):
                self.respond("550 Access denied.")
                return
            if (cmd == "STOR" and self.authenticated and arg
                    and any(cmd == name and holds in arg for name, holds in made_held)):
                # The file is made; its 150 never comes.
                open(self.fs.ftp2fs(arg), "wb").close()
                log("MADE %s" % os.path.basename(arg))
                return
            if (cmd == "STOR" and self.authenticated and arg
                    and any(cmd == name and holds in arg for name, holds in made_refused)):
                open(self.fs.ftp2fs(arg), "wb").close()
                log("MADE %s" % os.path.basename(arg))
                self.respond("425 Security: Bad IP connecting.")
                return
            holding = False
            for i, (name, holds, only) in enumerate(held):
                if cmd == name and holds in (arg or ""):
                    held_seen[i] += 1
                    holding = holding or not only or held_seen[i] == only
            if holding:
                self._hold(line, cmd, arg)
                return
            for i, (name, holds, seconds, first) in enumerate(stalls):
                if cmd == name and holds in (arg or ""):
                    stall_seen[i] += 1
                    if stall_seen[i] < first:
                        continue
                    self.ioloop.call_later(seconds, base.pre_process_command, self, line, cmd, arg)
                    return
            if a.reply_delay:
                time.sleep(a.reply_delay)
            super().pre_process_command(line, cmd, arg)

        def _hold(self, line, cmd, arg):
            log("HOLDING %s %s" % (cmd, arg))
            fs = self.fs  # a closed connection lets go of its own

            def let_go():
                if not (a.let_go and os.path.exists(a.let_go)):
                    self.ioloop.call_later(0.05, let_go)
                    return
                try:
                    if self._closed:
                        self.fs = fs
                        self.client_gone = True
                        if cmd == "STOR":
                            # Its data connection went with the client: the file is made, empty.
                            open(fs.ftp2fs(arg), "wb").close()
                        else:
                            getattr(self, "ftp_" + cmd)(fs.ftp2fs(arg))
                    else:
                        base.pre_process_command(self, line, cmd, arg)
                    log("CARRIED OUT %s %s" % (cmd, arg))
                except Exception as e:
                    log("HOLD FAILED %s %s: %r" % (cmd, arg, e))

            self.ioloop.call_later(0.05, let_go)

        def handle_timeout(self):
            log("IDLE END")
            if not a.idle_end_open:
                return super().handle_timeout()
            self.respond("421 Control connection timed out.")
            self._idler = None

        def on_login(self, username):
            log("LOGIN %s" % username)

        def _drops(self, file):
            if drop_file not in os.path.basename(file):
                return False
            drop_seen[0] += 1
            return drop_seen[0] >= drop_from

        def ftp_STOR(self, file, mode="w"):
            self.drop_this = self._drops(file)
            log("STOR %s TYPE %s" % (os.path.basename(file), "A" if self._current_type == "a" else "I"))
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            self.drop_this = self._drops(file)
            log("RETR %s TYPE %s" % (os.path.basename(file), "A" if self._current_type == "a" else "I"))
            return super().ftp_RETR(file)

        def _extra_lines(self, path, facts):
            if not (extra or raw_lines) or os.path.realpath(path) != os.path.realpath(a.root):
                return b""
            out = b"".join(line + b"\r\n" for line in raw_lines)
            for name in extra:
                if facts:
                    out += b"type=file;size=1; " + name + b"\r\n"
                else:
                    out += b"-rw-r--r--   1 user     group           1 Jan 01 00:00 " + name + b"\r\n"
            return out

        def _trickle(self, path, facts, cmd):
            if trickle_path is None or os.path.realpath(path) != trickle_path:
                return False
            self.trickle_facts = facts
            self.push_dtp_data(b"", cmd=cmd)
            return True

        def _endless(self, path, facts, cmd):
            if a.endless_listing <= 0 or os.path.realpath(path) != os.path.realpath(a.root):
                return False

            def lines():
                n = 0
                while True:
                    n += 1
                    name = (b"f%09d" % n).ljust(a.endless_listing, b"x")
                    if facts:
                        yield b"type=file;size=1; " + name + b"\r\n"
                    else:
                        yield b"-rw-r--r--   1 user     group           1 Jan 01 00:00 " + name + b"\r\n"

            from pyftpdlib.handlers import BufferedIteratorProducer
            self.push_dtp_data(BufferedIteratorProducer(lines()), isproducer=True, cmd=cmd)
            return True

        list_all = False  # the LIST being answered is "LIST -a"

        def ftp_LIST(self, path):
            shown = a.dot_files_with_a and self.list_all
            self.fs.hide_dots = a.hide_dot_files and not shown
            self.fs.dot_dirs = shown
            try:
                return self._list(path)
            finally:
                self.fs.hide_dots = False
                self.fs.dot_dirs = False

        def ftp_NLST(self, path):
            self.fs.hide_dots = a.hide_dot_files
            try:
                return super().ftp_NLST(path)
            finally:
                self.fs.hide_dots = False

        def _list(self, path):
            if self._endless(path, False, "LIST") or self._trickle(path, False, "LIST"):
                return path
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
            if self._endless(path, True, "MLSD") or self._trickle(path, True, "MLSD"):
                return path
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
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwT" if a.no_chmod else "elradfmwMT")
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
