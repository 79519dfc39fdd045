"""Shared pieces of the tests of the built program: a scriptable HTTP server
on 127.0.0.1 that can misbehave on purpose (it doubles as a forward proxy),
and a runner that starts the program with a clean environment."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("VARNOKC", "")
NODE_PATH = "/cblr/svc/op/puppet/hostname/"

# The typical node: the server's answer and the document made of it.
NODE_BODY = (b"classes:\n- base\n- ntp\nparameters:\n  site: 'ams1'\n  role: web\n"
             b"environment: production\n")
NODE_DOC = ("classes:\n- base\n- ntp\nenvironment: production\nparameters:\n"
            "  enc_env: production\n  enc_role:\n  - base\n  - ntp\n  role: web\n  site: ams1\n")

# Variables that would change where the program connects or whom it trusts.
_NETWORK_VARS = {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy", "socks_proxy",
                 "ssl_cert_file", "ssl_cert_dir", "varnok_url"}


def response(status, body=b"", headers=None, reason="X"):
    """The bytes of a whole HTTP/1.1 answer that closes its connection."""
    head = [f"HTTP/1.1 {status} {reason}"]
    fields = {"Content-Length": str(len(body)), "Connection": "close"}
    fields.update(headers or {})
    head += [f"{k}: {v}" for k, v in fields.items() if v is not None]
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


class Request:
    def __init__(self, head):
        lines = head.decode("latin-1").split("\r\n")
        self.method, self.target, _ = lines[0].split(" ", 2)
        self.headers = {}
        for line in lines[1:]:
            if line:
                key, _, value = line.partition(":")
                self.headers[key.strip().lower()] = value.strip()


class Server:
    """Accepts connections on 127.0.0.1 (or ::1) and hands each request to
    `handle(request, sock)`, which writes whatever it likes to the socket.
    Every request is recorded in `requests`, in order of arrival."""

    def __init__(self, handle, host="127.0.0.1", tls=None):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        self._listener.bind((host, 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self.handle = handle
        self.tls = tls  # an ssl.SSLContext for a server that speaks TLS
        self.requests = []
        self._lock = threading.Lock()
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, host="127.0.0.1"):
        return f"http://{host}:{self.port}"

    def targets(self):
        with self._lock:
            return [r.target for r in self.requests]

    def close(self):
        self._closed = True
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()

    def _accept(self):
        while not self._closed:
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        try:
            if self.tls is not None:
                sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
                sock.do_handshake()
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(65536)
                if not chunk:
                    return
                head += chunk
            request = Request(head.split(b"\r\n\r\n", 1)[0])
            with self._lock:
                self.requests.append(request)
            self.handle(request, sock)
        except OSError:
            pass  # the program gave up on us, which some tests want
        finally:
            sock.close()


def drip(request, sock):
    """A handler that sends the node's body a byte each half second."""
    sock.sendall(response(200, headers={"Content-Length": str(len(NODE_BODY))}))
    for byte in NODE_BODY:
        sock.sendall(bytes([byte]))
        time.sleep(0.5)


def redirect_after(seconds):
    """A handler that waits `seconds`, then redirects to another path."""
    def handle(request, sock):
        time.sleep(seconds)
        sock.sendall(response(302, headers={"Location": "/again"}))
    return handle


def answer(status, body=b"", headers=None):
    """A handler that gives every request the same answer. The body goes
    out as it is: a copy for each request would cost the test as much
    memory again, with bodies of hundreds of MiB."""
    head = response(status, headers={"Content-Length": str(len(body)), **(headers or {})})

    def handle(request, sock):
        sock.sendall(head)
        if body:
            sock.sendall(body)
    return handle


class Run:
    def __init__(self, proc, elapsed):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr.decode("utf-8", "surrogateescape")
        self.elapsed = elapsed


# Starts the program from a small interpreter of its own and writes the
# program's peak resident size to the file named first: a child forked from
# the test's process would count the test's own memory (the bodies it serves)
# as well.
_MEASURE = """import resource, subprocess, sys
status = subprocess.run(sys.argv[2:]).returncode
with open(sys.argv[1], "w") as out:
    out.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024))
sys.exit(status if status >= 0 else 128 - status)
"""


def run(args, env=None, stdout=subprocess.PIPE, timeout=30, preexec=None, measure=False):
    """Runs the program with `args` in an environment free of VARNOK_URL and
    of proxy and trust settings, plus `env`. With `measure`, the result's
    `peak` is the program's peak resident size in bytes."""
    clean = {k: v for k, v in os.environ.items() if k.lower() not in _NETWORK_VARS}
    clean.update(env or {})
    command = [PROGRAM, *args]
    if measure:
        fd, peak_file = tempfile.mkstemp()
        os.close(fd)
        command = [sys.executable, "-c", _MEASURE, peak_file, *command]
    start = time.monotonic()
    try:
        proc = subprocess.run(command, env=clean, stdout=stdout, stderr=subprocess.PIPE,
                              timeout=timeout, check=False, preexec_fn=preexec)
        elapsed = time.monotonic() - start
        if proc.stdout is None:
            proc.stdout = b""
        result = Run(proc, elapsed)
        if measure:
            with open(peak_file) as peak:
                result.peak = int(peak.read())
    finally:
        if measure:
            os.unlink(peak_file)
    return result


class ServerTest(unittest.TestCase):
    """A test case that can start servers and has them closed afterwards."""

    def setUp(self):
        if not PROGRAM:
            self.skipTest("VARNOKC names no program")

    def serve(self, handle, host="127.0.0.1", tls=None):
        server = Server(handle, host, tls)
        self.addCleanup(server.close)
        return server

    def assertFails(self, result, stderr):
        """The run failed with exactly `stderr` and printed nothing."""
        self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stdout, b"")

    def assertFailsMatching(self, result, pattern):
        """As assertFails, for messages that carry the HTTP client's own text."""
        self.assertRegex(result.stderr, pattern)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.endswith("\n"))
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stdout, b"")

    def assertPrints(self, result, document):
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout.decode(), document)
