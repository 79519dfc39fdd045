"""The HTTP exchange of the built program against a local server that
misbehaves on purpose: statuses, redirects, broken and compressed bodies."""
import gzip
import os
import re
import shutil
import tempfile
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
    def test_encoded_answer_is_refused(self):
        # Nothing is asked for or decoded: a 2xx answer that names an
        # encoding is refused, its body unread; an error's message stands.
        body = gzip.compress(NODE_BODY)
        rows = [
            ("gzip", 200, {"Content-Encoding": "gzip"}, 'unrequested Content-Encoding "gzip"'),
            ("a list", 204, {"Content-Encoding": "identity, br"}, 'unrequested Content-Encoding "identity, br"'),
            ("escaped and cut", 200, {"Content-Encoding": "\x1b[2K" + "z" * 2000},
             'unrequested Content-Encoding "\\x1b[2K' + "z" * 1020 + '"...'),
        ]
        for name, status, headers, cause in rows:
            with self.subTest(name):
                server = self.serve(answer(status, body, headers))
                result = run(["web01"], {"VARNOK_URL": server.url()})
                self.assertFails(result, f"read response from {server.url()}{NODE_PATH}web01: {cause}\n")
                self.assertNotIn("accept-encoding", server.requests[0].headers)
        with self.subTest("error status"):
            server = self.serve(answer(404, b"gone", {"Content-Encoding": "gzip"}))
            url = f"{server.url()}{NODE_PATH}web01"
            self.assertFails(run(["web01"], {"VARNOK_URL": server.url()}), f'request {url} returned HTTP 404: "gone"\n')
        with self.subTest("identity"):
            server = self.serve(answer(200, NODE_BODY, {"Content-Encoding": "Identity"}))
            self.assertPrints(run(["web01"], {"VARNOK_URL": server.url()}), NODE_DOC)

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


# The answer cut nowhere, inside its second class, and just after its first
# class's line, and the documents made of each as sent.
CUTS = {
    "none": (NODE_BODY, NODE_DOC),
    "mid-line": (NODE_BODY[:NODE_BODY.index(b"- ntp") + 4],
                 "classes:\n- base\n- nt\nparameters:\n  enc_role:\n  - base\n  - nt\n"),
    "at a line feed": (NODE_BODY[:NODE_BODY.index(b"- ntp")], "classes:\n- base\nparameters:\n  enc_role:\n  - base\n"),
}


def _chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


def _head(version, fields):
    return (f"HTTP/{version} 200 OK\r\n" + "".join(f"{f}\r\n" for f in fields) + "\r\n").encode()


# How each framing sends the (encoded) body, given the head's other fields.
FRAMINGS = {
    "length met": lambda f, b: _head("1.1", f + [f"Content-Length: {len(b)}"]) + b,
    "length not met": lambda f, b: _head("1.1", f + [f"Content-Length: {len(b) + 1}"]) + b,
    "chunks without their end": lambda f, b: _head("1.1", f + ["Transfer-Encoding: chunked"]) + _chunk(b),
    "chunks ended cleanly": lambda f, b: _head("1.1", f + ["Transfer-Encoding: chunked"]) + _chunk(b) + b"0\r\n\r\n",
    "HTTP/1.1 close-delimited": lambda f, b: _head("1.1", f + ["Connection: close"]) + b,
    "HTTP/1.0 close-delimited": lambda f, b: _head("1.0", f) + b,
}
# Each encoding's fields, how it makes the body, and the header its refusal names.
ENCODINGS = {
    "none": ([], lambda b: b, None),
    "gzip": (["Content-Encoding: gzip"], lambda b: gzip.compress(b, mtime=0), "Content-Encoding"),
    # libcurl decodes a transfer coding unasked too, as leniently.
    "gzip as a transfer coding": (["Transfer-Encoding: gzip"], lambda b: gzip.compress(b, mtime=0),
                                  "Transfer-Encoding"),
}

# What an answer comes to: printed as sent (whole as far as anyone can tell;
# with its length met, a body is whole whatever its last byte), refused as
# cut by the HTTP client or by its last line, or refused for its encoding.
WHOLE, CUT, INSIDE_LINE, ENCODED = "printed whole", "cut", "ends inside a line", "refused for its encoding"
# A cut at a line feed with no length to meet cannot be seen.
PRINTED_CUT = "printed cut"
# Framing, encoding, and the outcome cut nowhere, mid-line and at a line feed.
OUTCOMES = [
    ("length met", "none", (WHOLE, WHOLE, WHOLE)),
    ("length not met", "none", (CUT, CUT, CUT)),
    ("chunks without their end", "none", (CUT, CUT, CUT)),
    ("chunks ended cleanly", "none", (WHOLE, INSIDE_LINE, PRINTED_CUT)),
    ("HTTP/1.1 close-delimited", "none", (WHOLE, INSIDE_LINE, PRINTED_CUT)),
    ("HTTP/1.0 close-delimited", "none", (WHOLE, INSIDE_LINE, PRINTED_CUT)),
] + [(framing, encoding, (ENCODED,) * 3) for framing in FRAMINGS for encoding in ENCODINGS if encoding != "none"]

# A node's document kept earlier, unlike any the cuts make.
STORED_BODY = b"classes:\n- db\nenvironment: qa\n"
STORED_DOC = "classes:\n- db\nenvironment: qa\nparameters:\n  enc_env: qa\n  enc_role:\n  - db\n"


def encoding_refused(url, header):
    """The whole message for a 2xx answer whose `header` names gzip: the
    program's own, or for a transfer coding libcurl 8's, which refuses one
    itself inside the header block."""
    message = re.escape(f'read response from {url}: unrequested {header} "gzip"')
    if header == "Transfer-Encoding":
        message += "|" + re.escape(f"request {url}: Unsolicited Transfer-Encoding (gzip) found")
    return f"^({message})\n$"


class Framing(ServerTest):
    """Every framing of a 2xx answer, encoded or not, cut or not."""

    def rows(self):
        for framing, encoding, outcomes in OUTCOMES:
            fields, encode, header = ENCODINGS[encoding]
            for (cut, (sent, document)), outcome in zip(CUTS.items(), outcomes):
                raw = FRAMINGS[framing](fields, encode(sent))
                # What an encoded row prints is nothing; the header it names stands in.
                expected = header or document
                yield f"{framing}, {encoding}, cut {cut}", cut, raw, outcome, expected

    def fetch(self, raw, env=None):
        server = self.serve(lambda request, sock: sock.sendall(raw))
        result = run(["web01"], {"VARNOK_URL": server.url(), **(env or {})})
        self.assertEqual([r.headers.get("accept-encoding") for r in server.requests], [None])
        return f"{server.url()}{NODE_PATH}web01", result

    def test_only_a_cut_at_a_line_feed_without_length_is_printed(self):
        for name, _, raw, outcome, document in self.rows():
            with self.subTest(name, outcome=outcome):
                url, result = self.fetch(raw)
                if outcome in (WHOLE, PRINTED_CUT):
                    self.assertPrints(result, document)
                elif outcome == CUT:
                    self.assertFailsMatching(result, f"^read response from {re.escape(url)}: .+\n$")
                    self.assertNotIn("inside a line", result.stderr)
                elif outcome == INSIDE_LINE:
                    self.assertFails(result, f"read response from {url}: the answer ends inside a line (cut off?)\n")
                else:
                    self.assertFailsMatching(result, encoding_refused(url, document))

    def test_an_empty_answer_without_a_length_is_the_empty_node(self):
        for name, raw in [("chunks", _head("1.1", ["Transfer-Encoding: chunked"]) + b"0\r\n\r\n"),
                          ("HTTP/1.1 close-delimited", _head("1.1", ["Connection: close"])),
                          ("HTTP/1.0 close-delimited", _head("1.0", []))]:
            with self.subTest(name):
                self.assertPrints(self.fetch(raw)[1], "classes: []\nparameters:\n  enc_role: []\n")

    def test_a_stored_document_stands_in_for_a_cut_answer_only(self):
        parent = tempfile.mkdtemp(prefix="varnokc-cache-")
        self.addCleanup(shutil.rmtree, parent)
        cache = os.path.join(parent, "cache")
        os.mkdir(cache, 0o700)
        env = {"VARNOK_CACHE": cache}
        self.assertPrints(self.fetch(FRAMINGS["length met"]([], STORED_BODY), env)[1], STORED_DOC)
        served = "; served the classification stored \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n$"
        # Every refusal as cut, and the encoded answers cut as Apache cuts them.
        for name, cut, raw, outcome, refusal in self.rows():
            if outcome not in (CUT, INSIDE_LINE) and (outcome, cut) != (ENCODED, "mid-line"):
                continue
            with self.subTest(name, outcome=outcome):
                url, result = self.fetch(raw, env)
                if outcome == ENCODED:
                    self.assertFailsMatching(result, encoding_refused(url, refusal))
                else:
                    self.assertEqual((result.status, result.stdout), (0, STORED_DOC.encode()))
                    self.assertRegex(result.stderr, f"^read response from {re.escape(url)}: [^\n]+{served}")
                with open(os.path.join(cache, "web01")) as f:
                    self.assertEqual(f.read(), STORED_DOC)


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
