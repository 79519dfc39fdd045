#!/usr/bin/env python3
"""Serve the sample nodes in demo/nodes on 127.0.0.1 and run the program
against that server: `run.py PROGRAM CERTNAME`."""
import http.server
import os
import pathlib
import subprocess
import sys
import threading

NODES = pathlib.Path(__file__).resolve().parent / "nodes"
PREFIX = "/cblr/svc/op/puppet/hostname/"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path[len(PREFIX):] if self.path.startswith(PREFIX) else None
        node = NODES / f"{name}.yaml" if name and "/" not in name and not name.startswith(".") else None
        if node is None or not node.is_file():
            self.send_response(404)
            body = b"no such node\n"
        else:
            self.send_response(200)
            body = node.read_bytes()
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    program, certname = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    data = f"VARNOK_DATA={os.environ['VARNOK_DATA']} " if os.environ.get("VARNOK_DATA") else ""
    print(f"$ {data}VARNOK_URL={url} {program} {certname}", file=sys.stderr, flush=True)
    env = dict(os.environ, VARNOK_URL=url)
    status = subprocess.run([program, certname], env=env).returncode
    server.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
