"""The HTTP exchange of the built program against a local server that
misbehaves on purpose: statuses, redirects, broken and compressed bodies."""
import gzip
import re
import time
import unittest

from harness import NODE_BODY, NODE_DOC, NODE_PATH, ServerTest, answer, drip, redirect_after, response, run


class Statuses(ServerTest):
    def fetch(self, status, body=b"", headers=None):
        server = self.serve(answer(status, body, headers))
        url = f"{server.url()}{NODE_PATH}web01"
        return url, run(["web01"], {"VARNOK_URL": server.url()})

    def test_success_statuses(self):
        for status in [200, 201, 299]:
            with self.subTest(status):
                _, result = self.fetch(status, NODE_BODY)
                self.assertPrints(result, NODE_DOC)

    def test_failed_statuses(self):
        rows = [
            ("empty 404", 404, b"", None, '""'),
            ("white space only", 404, b" \r\n\t\xc2\xa0\n", None, '""'),
            ("lines of a 500", 500, b"\n  database down\n  retry later \n\n", None,
             '"database down\\n  retry later"'),
            ("redirect without a location", 302, b"moved", None, '"moved"'),
            ("not modified", 304, b"", {"Location": "/elsewhere", "Content-Length": None}, '""'),
            ("just above success", 300, b"choose", {"Location": "/elsewhere"}, '"choose"'),
        ]
        for name, status, body, headers, shown in rows:
            with self.subTest(name):
                url, result = self.fetch(status, body, headers)
                self.assertFails(result, f"request {url} returned HTTP {status}: {shown}\n")

    def test_failed_status_body_is_one_bounded_line(self):
        # The body is trimmed, then cut to 1024 bytes, then quoted; "..."
        # follows the quote when something was cut.
        x1024 = "x" * 1024
        rows = [
            ("line feeds and escapes", b"\n  line one\nforged: line\x1b[2K\r\n\x07 \n",
             '"line one\\nforged: line\\x1b[2K\\r\\n\\a"'),
            ("NUL and invalid UTF-8", b"a\x00b\xff\xc3(", '"a\\x00b\\xff\\xc3("'),
            ("quotes and backslashes", b'say "hi" \\o/', '"say \\"hi\\" \\\\o/"'),
            ("unprintable characters", "caf\u00e9 \u2028 \u200b.".encode(), '"caf\u00e9 \\u2028 \\u200b."'),
            ("exactly 1024 bytes", x1024.encode(), f'"{x1024}"'),
            ("1025 bytes", x1024.encode() + b"y", f'"{x1024}"...'),
            ("white space around 1024 bytes", b"\n \t" * 100 + x1024.encode() + b" \r\n" * 100, f'"{x1024}"'),
            ("5 MiB", b"e" * (5 << 20), '"' + "e" * 1024 + '"...'),
            ("cut inside a character", b"x" * 1023 + "\u00e9".encode(), '"' + "x" * 1023 + '\\xc3"...'),
        ]
        for name, body, shown in rows:
            with self.subTest(name):
                url, result = self.fetch(500, body)
                self.assertFails(result, f"request {url} returned HTTP 500: {shown}\n")

    def test_informational_answer_is_skipped(self):
        server = self.serve(lambda request, sock: sock.sendall(
            b"HTTP/1.1 100 Continue\r\n\r\n" + response(200, NODE_BODY)))
        self.assertPrints(run(["web01"], {"VARNOK_URL": server.url()}), NODE_DOC)


class Bodies(ServerTest):
    def test_gzip_body_is_decompressed(self):
        server = self.serve(answer(200, gzip.compress(NODE_BODY), {"Content-Encoding": "gzip"}))
        self.assertPrints(run(["web01"], {"VARNOK_URL": server.url()}), NODE_DOC)
        self.assertIn("gzip", server.requests[0].headers.get("accept-encoding", ""))

    def test_unreadable_bodies(self):
        def cut(status):
            def handle(request, sock):
                sock.sendall(response(status, NODE_BODY, {"Content-Length": str(len(NODE_BODY) + 100)}))
            return handle

        def cut_chunked(request, sock):
            sock.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nclasses: []\n")

        rows = [
            ("truncated", cut(200)),
            ("truncated failure status", cut(404)),
            ("chunks cut off", cut_chunked),
            ("not really gzip", answer(200, NODE_BODY, {"Content-Encoding": "gzip"})),
        ]
        for name, handle in rows:
            with self.subTest(name):
                server = self.serve(handle)
                url = re.escape(f"{server.url()}{NODE_PATH}web01")
                result = run(["web01"], {"VARNOK_URL": server.url()})
                self.assertFailsMatching(result, f"^read response from {url}: .+\n$")

    def test_no_answer(self):
        rows = [
            ("closed without a word", lambda request, sock: None),
            ("not HTTP", lambda request, sock: sock.sendall(b"SSH-2.0-OpenSSH\r\n")),
            ("headers cut off", lambda request, sock: sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Le")),
        ]
        for name, handle in rows:
            with self.subTest(name):
                server = self.serve(handle)
                url = re.escape(f"{server.url()}{NODE_PATH}web01")
                result = run(["web01"], {"VARNOK_URL": server.url()})
                self.assertFailsMatching(result, f"^request {url}: .+\n$")

    def test_refused_connection(self):
        server = self.serve(answer(200))
        server.close()
        url = re.escape(f"{server.url()}{NODE_PATH}web01")
        self.assertFailsMatching(run(["web01"], {"VARNOK_URL": server.url()}), f"^request {url}: .+\n$")


class Redirects(ServerTest):
    """A base URL of /hops/N starts a chain of N redirects, each to /hops/N-1."""

    CODES = [301, 302, 303, 307, 308]

    def setUp(self):
        super().setUp()

        def handle(request, sock):
            hops = int(request.target.split("/")[2])
            if hops == 0:
                sock.sendall(response(200, NODE_BODY))
                return
            code = self.CODES[hops % len(self.CODES)]
            location = f"/hops/{hops - 1}{NODE_PATH}web01"
            if hops % 2:
                location = f"{self.server.url()}{location}"  # absolute and relative in turn
            sock.sendall(response(code, b"see elsewhere", {"Location": location}))

        self.server = self.serve(handle)

    def chain(self, hops):
        url = f"{self.server.url()}/hops/{hops}"
        return url + NODE_PATH + "web01", run(["web01"], {"VARNOK_URL": url})

    def test_ten_requests_are_allowed(self):
        _, result = self.chain(9)
        self.assertPrints(result, NODE_DOC)
        self.assertEqual(len(self.server.requests), 10)

    def test_eleventh_request_is_refused(self):
        url, result = self.chain(10)
        self.assertFailsMatching(result, f"^request {re.escape(url)}: .+\n$")
        self.assertEqual(len(self.server.requests), 10)

    def test_broken_redirect_is_no_answer(self):
        def handle(request, sock):
            sock.sendall(response(302, b"abc", {"Location": "/ok/", "Content-Length": "100"}))

        server = self.serve(handle)
        url = re.escape(f"{server.url()}{NODE_PATH}web01")
        result = run(["web01"], {"VARNOK_URL": server.url()})
        self.assertFailsMatching(result, f"^request {url}: .+\n$")

    def test_only_http_and_https_are_followed(self):
        elsewhere = self.serve(answer(200, NODE_BODY))
        rows = [
            ("file", "file:///etc/passwd"),
            ("ftp", f"ftp://127.0.0.1:{elsewhere.port}/x"),
            ("unknown scheme", f"cobbler://127.0.0.1:{elsewhere.port}/x"),
        ]
        for name, location in rows:
            with self.subTest(name):
                server = self.serve(answer(302, b"", {"Location": location}))
                url = re.escape(f"{server.url()}{NODE_PATH}web01")
                result = run(["web01"], {"VARNOK_URL": server.url()})
                self.assertFailsMatching(result, f"^request {url}: .+\n$")
        self.assertEqual(elsewhere.targets(), [])


class TimeLimitSetting(ServerTest):
    """VARNOK_TIMEOUT=2 bounds each part of the exchange as the 10 s do."""

    LIMIT = 2
    DEFAULT = 10

    def test_every_part_of_the_exchange_ends_at_the_limit(self):
        # The words say the limit ended the run. Its time is bounded loosely,
        # as a busy machine runs late: well short of the default limit.
        rows = [
            ("never answers", lambda request, sock: time.sleep(self.DEFAULT + 5),
             "request {}: Operation timed out after \\d+ milliseconds with 0 bytes received"),
            ("body too slow", drip, "read response from {}: Operation timed out after \\d+ milliseconds .+"),
            ("each redirect in time, not all", redirect_after(self.LIMIT * 0.6),
             "request {}: Operation timed out after \\d+ milliseconds .+"),
        ]
        for name, handle, message in rows:
            with self.subTest(name):
                server = self.serve(handle)
                url = re.escape(f"{server.url()}{NODE_PATH}web01")
                result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_TIMEOUT": str(self.LIMIT)})
                self.assertFailsMatching(result, "^" + message.format(url) + "\n$")
                self.assertGreater(result.elapsed, self.LIMIT - 0.2)
                self.assertLess(result.elapsed, self.DEFAULT - 2)


if __name__ == "__main__":
    unittest.main()
