#!/usr/bin/python3
"""The standard library's CGI web server (what `python3 -m http.server --cgi`
runs) serving --dir on 127.0.0.1; scripts live in cgi-bin/. Prints
"PORT <n>" once it listens and stops when its stdin closes.
  --cpu-seconds S  each script may use S seconds of processor time, as web
                   hosts limit CGI scripts (the limit is inherited by them)"""
import argparse
import functools
import http.server
import os
import resource
import sys
import threading


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--cpu-seconds", type=int, default=0)
    a = p.parse_args()
    if a.cpu_seconds > 0:
        resource.setrlimit(resource.RLIMIT_CPU, (a.cpu_seconds, a.cpu_seconds))
    handler = functools.partial(http.server.CGIHTTPRequestHandler, directory=a.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.server_port, flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # runs until the test closes our stdin or kills us
    os._exit(0)


if __name__ == "__main__":
    main()
