#!/usr/bin/python3
"""An HTTP CONNECT proxy for the tests (standard library only).
Prints "PORT <n>" once it listens on 127.0.0.1; tunnels only to 127.0.0.1
and writes "TUNNEL <host>:<port>" for each tunnel to --log."""
import argparse
import select
import socket
import socketserver
import sys
import threading


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    a = p.parse_args()
    lock = threading.Lock()

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            request = self.rfile.readline(4096).decode("latin-1").split()
            while self.rfile.readline(4096) not in (b"\r\n", b"\n", b""):
                pass
            if len(request) < 2 or request[0].upper() != "CONNECT":
                self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\n\r\n")
                return
            host, _, port = request[1].rpartition(":")
            if host.strip("[]") not in ("127.0.0.1", "localhost", "::1") or not port.isdigit():
                self.wfile.write(b"HTTP/1.1 403 Forbidden\r\n\r\n")
                return
            try:
                upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
            except OSError:
                self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\n\r\n")
                return
            with lock, open(a.log, "a") as f:
                f.write("TUNNEL %s:%s\n" % (host, port))
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            client = self.connection
            sockets = [client, upstream]
            try:
                while True:
                    readable, _, _ = select.select(sockets, [], [], 60)
                    if not readable:
                        break
                    for s in readable:
                        data = s.recv(65536)
                        if not data:
                            return
                        (upstream if s is client else client).sendall(data)
            except OSError:
                pass
            finally:
                upstream.close()

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
