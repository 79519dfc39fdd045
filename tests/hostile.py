"""The built program against servers and surroundings that mean it harm:
huge and malformed answers, endless headers, connections that never end,
redirect loops and broken output channels. Whatever happens, the program
exits 1 with one message, or prints the whole document and exits 0."""
import gzip
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from harness import _MEASURE as MEASURE
from harness import NODE_BODY, NODE_DOC, NODE_PATH, PROGRAM, Run, Server, ServerTest, answer, response, run

LIMIT = 10
# For an answer of many MiB: a limit that a slow machine fetches it within,
# so that its size and not the clock decides.
SLOW_LIMIT = {"VARNOK_TIMEOUT": "60"}
# libcurl's words when the limit ends a run.
TIMED_OUT = "Operation timed out after \\d+ milliseconds .+"
# Sanitizers multiply memory and time; the memory bound holds for the plain build.
SANITIZED = os.environ.get("VARNOK_SANITIZED") == "1"
# The environment of a direct run: no proxy or trust settings of the caller's.
CLEAN_ENV = {k: v for k, v in os.environ.items()
             if not k.lower().endswith("_proxy") and not k.lower().startswith("ssl_cert_")}


def flood(head, line, seconds=4 * LIMIT):
    """A handler that sends `head` and then `line` over and over."""
    def handle(request, sock):
        sock.sendall(head)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            sock.sendall(line)
    return handle


class HugeAnswers(ServerTest):
    def fetch(self, body):
        server = self.serve(answer(200, body))
        return run(["web01"], {"VARNOK_URL": server.url(), **SLOW_LIMIT}, timeout=90)

    def test_200_megabyte_body(self):
        # A real node followed by 200 MB of lines the reader would pass over:
        # past 64 MiB the body is refused, and memory stays near the cap.
        line = b"  x: " + b"x" * 94 + b"\n"
        lines = 200 * 1024 * 1024 // len(line)

        def handle(request, sock):
            # Sent as it is made: the test need not hold 200 MB.
            sock.sendall(response(200, NODE_BODY, {"Content-Length": str(len(NODE_BODY) + lines * len(line))}))
            for _ in range(lines // 1024):
                sock.sendall(line * 1024)
            sock.sendall(line * (lines % 1024))

        server = self.serve(handle)
        result = run(["web01"], {"VARNOK_URL": server.url(), **SLOW_LIMIT}, timeout=90, measure=True)
        self.assertFails(result, f"read response from {server.url()}{NODE_PATH}web01: "
                                 "response body larger than 64 MiB\n")
        self.assertPeakBelow(result, 200 << 20)

    def test_body_at_the_cap(self):
        # 64 MiB exactly is still a body; one byte more is not, in any answer.
        line = b"  x: " + b"x" * 94 + b"\n"
        cap = 64 << 20
        fill = cap - len(NODE_BODY)
        exact = NODE_BODY + line * (fill // len(line)) + b" " * (fill % len(line))
        self.assertEqual(len(exact), cap)
        over = "read response from {url}: response body larger than 64 MiB\n"
        rows = [("64 MiB", 200, exact, NODE_DOC, ""),
                ("one byte more", 200, exact + b"\n", "", over),
                ("one byte more in a redirect", 301, exact + b"\n", "", over)]
        for name, status, body, stdout, stderr in rows:
            with self.subTest(name):
                server = self.serve(answer(status, body, {"Location": "/elsewhere"} if status != 200 else None))
                result = run(["web01"], {"VARNOK_URL": server.url(), **SLOW_LIMIT}, timeout=90)
                self.assertEqual(result.stderr, stderr.format(url=server.url() + NODE_PATH + "web01"))
                self.assertEqual(result.stdout.decode(), stdout)

    def test_gzip_bomb(self):
        # 1 GiB of line feeds in about 1 MB of gzip: no encoding was asked
        # for, so none is inflated; the answer is refused at its header, and
        # memory stays small.
        deflate = zlib.compressobj(9, zlib.DEFLATED, 31)
        bomb = b"".join(deflate.compress(b"\n" * (1 << 20)) for _ in range(1024)) + deflate.flush()
        server = self.serve(answer(200, bomb, {"Content-Encoding": "gzip"}))
        result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_TIMEOUT": "60"}, timeout=90, measure=True)
        self.assertFails(result, f"read response from {server.url()}{NODE_PATH}web01: "
                                 'unrequested Content-Encoding "gzip"\n')
        self.assertNotIn("accept-encoding", server.requests[0].headers)
        self.assertPeakBelow(result, 64 << 20)

    def assertPeakBelow(self, result, limit):
        if not SANITIZED:
            self.assertLess(result.peak, limit, f"peak {result.peak >> 20} MiB")

    def test_50_megabyte_line(self):
        size = 50 * 1024 * 1024
        long_name = b"n" * size
        # Read whole, as a later key could replace it, and refused as a
        # document that Puppet Server would not read.
        rows = [
            ("environment", b"environment: " + long_name + b"\n", 1, b"", TOO_LONG.format(line=1)),
            ("white space", b" \t" * (size // 2) + b"\n", 0, b"classes: []\nparameters:\n  enc_role: []\n", ""),
            ("colons that split nothing", b":a" * (size // 2) + b"\n", 1, b"",
             'parse ENC for "web01": unexpected line: "' + ":a" * 512 + '"...\n'),
        ]
        for name, body, status, stdout, stderr in rows:
            with self.subTest(name):
                result = self.fetch(body)
                self.assertEqual(result.status, status)
                self.assertTrue(result.stdout == stdout, f"stdout of {len(result.stdout)} bytes")
                self.assertTrue(result.stderr == stderr, f"stderr: {result.stderr[:200]!r}")

    def test_million_parameters(self):
        # Shuffled, with 1,000 names given twice: refused at the entry whose
        # name, counted once however often given, makes the document too
        # long: 33 characters besides "  name: " and one of a value each.
        names = [f"p{i:07d}" for i in range(1_000_000)]
        random.Random(4).shuffle(names)
        given = names[:1000] + names
        lines = [f"  {n}: old\n" for n in names[:1000]] + [f"  {n}: v{n[1:]}\n" for n in names]
        body = ("parameters:\n" + "".join(lines)).encode()
        seen = set()
        for line, name in enumerate(given, start=2):
            seen.add(name)
            if 33 + 14 * len(seen) > 3145728:
                break
        self.assertFails(self.fetch(body), TOO_LONG.format(line=line))


# The refusal of a node whose document Puppet Server would not read.
TOO_LONG = ('parse ENC for "web01": the document would be longer than the 3145728 characters that Puppet '
            'Server reads (line {line})\n')


class RefusedForLength(ServerTest):
    """Answers up to the 64 MiB cap whose document cannot fit: each reading
    stops as soon as that is certain, holding no more than curl fetching the
    same answer, plus twice the body and 128 MiB."""

    SHAPES = [
        ("a class item per line", lambda size: b"classes:\n" + b"-\n" * ((size - 9) // 2)),
        ("an inline list of 33 million items", lambda size: b"classes: [" + b"a," * ((size - 12) // 2) + b"]\n"),
        ("a million parameters",
         lambda size: b"parameters:\n" + b"".join(b"  p%07d: v%07d\n" % (i, i) for i in range(1_000_000))),
        ("a million nested parameters",
         lambda size: b"parameters:\n  top:\n" + b"".join(b"    p%07d: v%07d\n" % (i, i) for i in range(1_000_000))),
    ]

    def curl_peak(self, url):
        """curl's peak resident size fetching `url`, as the program's is measured."""
        fd, peak_file = tempfile.mkstemp()
        os.close(fd)
        try:
            subprocess.run([sys.executable, "-c", MEASURE, peak_file, "curl", "-s", "-o", "/dev/null", url],
                           env=CLEAN_ENV, check=True, timeout=90)
            with open(peak_file) as peak:
                return int(peak.read())
        finally:
            os.unlink(peak_file)

    def test_refused_as_soon_as_it_cannot_fit(self):
        message = re.escape(TOO_LONG.split("{")[0]) + r"\d+\)\n$"
        curl = None
        for name, make in self.SHAPES:
            body = make(64 << 20)
            # Closed, and so let go of, before the next shape's body is made.
            server = Server(answer(200, body))
            try:
                if curl is None:
                    # curl streams the body away: measured once, on the first shape, it stands
                    # for every shape, all of one size.
                    curl = self.curl_peak(server.url() + NODE_PATH + "web01") if shutil.which("curl") else 16 << 20
                for reading in ("text", "yaml"):
                    with self.subTest(f"{name}, {reading} reading"):
                        result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_DATA": reading, **SLOW_LIMIT},
                                     timeout=90, measure=True)
                        self.assertFailsMatching(result, message)
                        if not SANITIZED:
                            bound = curl + 2 * len(body) + (128 << 20)
                            self.assertLess(result.peak, bound,
                                            f"peak {result.peak >> 20} MiB, bound {bound >> 20} MiB")
            finally:
                server.close()
            body = server = None


class RawBytes(ServerTest):
    def fetch(self, body):
        server = self.serve(answer(200, body))
        return run(["web01"], {"VARNOK_URL": server.url()})

    def test_nul_and_invalid_utf8_pass_through(self):
        # NUL and controls reach Puppet escaped; bytes that are no UTF-8 stop the run.
        body = b"classes:\n- \x00a\nparameters:\n  k\x00: \x1b[31m\x00\nenvironment: \x7f\n"
        result = self.fetch(body)
        self.assertEqual((result.status, result.stderr), (0, ""))
        self.assertEqual(result.stdout,
                         b'classes:\n- "\\x00a"\nenvironment: "\\x7F"\nparameters:\n'
                         b'  enc_env: "\\x7F"\n  enc_role:\n  - "\\x00a"\n  "k\\x00": "\\x1B[31m\\x00"\n')
        for name, body, text in [("class", b"classes:\n- \x00\xff\n", "\\x00\\xff"),
                                 ("value", b"parameters:\n  k: \xc3(\n", "\\xc3("),
                                 ("surrogate", b"environment: \xed\xa0\x80\n", "\\xed\\xa0\\x80")]:
            with self.subTest(name):
                result = self.fetch(body)
                self.assertEqual((result.status, result.stdout), (1, b""))
                self.assertEqual(result.stderr, f'parse ENC for "web01": text is not valid UTF-8: "{text}"\n')

    def test_messages_escape_every_unprintable_byte(self):
        nuls = 1024 * 1024
        rows = [
            ("a body of NUL bytes", b"\x00" * nuls,
             'parse ENC for "web01": unexpected line: "' + "\\x00" * 1024 + '"...\n'),
            ("invalid UTF-8 in a key", b"\xff\xfe\x00\xc3: x\n",
             'parse ENC for "web01": unexpected top-level key "\\xff\\xfe\\x00\\xc3"\n'),
            ("controls in a classes entry", b"classes:\n  \x1b[31m\r\n",
             'parse ENC for "web01": unexpected classes entry: "  \\x1b[31m\\r"\n'),
        ]
        for name, body, stderr in rows:
            with self.subTest(name):
                result = self.fetch(body)
                self.assertEqual((result.status, result.stdout), (1, b""))
                self.assertTrue(result.stderr == stderr, f"stderr: {result.stderr[:200]!r}")


class BoundedMessages(ServerTest):
    """Every message is one line of at most 4 KiB whatever a text in it
    holds: each reader message, the status message, a bad VARNOK_URL and the
    program's path, each fed a 5 MiB text (the URL, the certificate name and
    the path as long as the kernel lets an argument or variable be)."""

    # Printable, non-ASCII and control bytes, escaped to 1.7 times their size.
    FILL = b"\x1b[31m\xc3\xa9\t\x7f "

    def text(self, size):
        return (self.FILL * (size // len(self.FILL) + 1))[:size]

    def assertOneShortLine(self, result, prefix):
        self.assertEqual((result.status, result.stdout), (1, b""))
        self.assertTrue(result.stderr.startswith(prefix), result.stderr[:200])
        self.assertTrue(result.stderr.endswith("\n"))
        self.assertNotRegex(result.stderr[:-1], "[\x00-\x1f\x7f]")
        self.assertLessEqual(len(result.stderr.encode()), 4096)

    def test_messages_are_one_line_of_4_kib(self):
        big = self.text(5 << 20)
        reader = [
            ("unexpected line", big, "unexpected line: "),
            ("unexpected key", b"k" + big + b": v", "unexpected top-level key "),
            ("inline classes", b"classes: " + big, "unsupported inline classes value: "),
            ("classes entry", b"classes:\n  " + big, "unexpected classes entry: "),
            ("inline parameters", b"parameters: " + big, "unsupported inline parameters value: "),
            ("parameters entry", b"parameters:\n  " + big, "unexpected parameters entry: "),
            ("invalid escape", b'environment: "' + big + b'\\q"', "invalid escape in quoted text: "),
            ("invalid UTF-8", b"environment: " + big + b"\xff", "text is not valid UTF-8: "),
            ("anchor", b"environment: &a " + big, "unsupported anchor, alias or tag: "),
        ]
        for name, body, message in reader:
            with self.subTest(name):
                server = self.serve(answer(200, body + b"\n"))
                result = run(["web01"], {"VARNOK_URL": server.url(), **SLOW_LIMIT}, timeout=90)
                self.assertOneShortLine(result, 'parse ENC for "web01": ' + message)
        long = self.text(120_000)
        server = self.serve(answer(404, big))
        with self.subTest("status"):
            self.assertOneShortLine(run(["web01"], {"VARNOK_URL": server.url(), **SLOW_LIMIT}, timeout=90),
                                    f"request {server.url()}{NODE_PATH}web01 returned HTTP 404: ")
        with self.subTest("certificate name"):
            reader_server = self.serve(answer(200, b"---\n"))
            self.assertOneShortLine(run([long], {"VARNOK_URL": reader_server.url()}), 'parse ENC for "')
        with self.subTest("VARNOK_URL"):
            self.assertOneShortLine(run(["web01"], {"VARNOK_URL": server.url().encode() + b"/" + long}),
                                    f"request {server.url()}/")
        with self.subTest("program path"):
            result = subprocess.run([long], executable=PROGRAM, env=CLEAN_ENV, capture_output=True, timeout=30)
            self.assertOneShortLine(Run(result, 0), "usage: ")


class EndlessServers(ServerTest):
    """Servers that never finish. The program gives up by its time limit at
    the latest, with the stage it was in."""

    def fetch(self, handle):
        # Each server would go on for four times the limit; the run ends
        # well before, however late a busy machine runs it.
        server = self.serve(handle)
        result = run(["web01"], {"VARNOK_URL": server.url()}, timeout=4 * LIMIT + 10)
        self.assertLess(result.elapsed, 2 * LIMIT)
        return re.escape(server.url() + NODE_PATH + "web01"), result

    def test_header_flood(self):
        url, result = self.fetch(flood(b"HTTP/1.1 200 OK\r\n", b"X-Pad: " + b"p" * 1000 + b"\r\n"))
        self.assertFailsMatching(result, f"^request {url}: .+\n$")
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        if not SANITIZED:
            self.assertLess(peak, 256 << 20, f"peak {peak >> 20} MiB while reading headers")

    def test_header_drip(self):
        def drip(request, sock):
            sock.sendall(b"HTTP/1.1 200 OK\r\n")
            for i in range(10 * 4 * LIMIT):
                sock.sendall(f"X-Drip-{i}: x\r\n".encode())
                time.sleep(0.1)

        url, result = self.fetch(drip)
        self.assertFailsMatching(result, f"^request {url}: {TIMED_OUT}\n$")
        self.assertGreater(result.elapsed, LIMIT - 0.5)

    def test_body_never_closed(self):
        # A whole node, but no length and no end: it may not be taken as whole.
        def hold(request, sock):
            sock.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + NODE_BODY)
            time.sleep(4 * LIMIT)

        url, result = self.fetch(hold)
        self.assertFailsMatching(result, f"^read response from {url}: {TIMED_OUT}\n$")
        self.assertGreater(result.elapsed, LIMIT - 0.5)

    def test_gzip_burst_at_the_limit(self):
        # A head naming gzip, then, just before the 10 s limit, a burst that
        # would inflate a thousandfold: the answer is refused at its head,
        # before the burst comes, whatever the time limit.
        burst = gzip.compress(b" " * (16 << 20), mtime=0)

        def bomb(request, sock):
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n")
            time.sleep(LIMIT - 1)
            sock.sendall(burst)
            time.sleep(LIMIT)

        server = self.serve(bomb)
        result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_TIMEOUT": "60"}, timeout=90)
        self.assertFails(result, f"read response from {server.url()}{NODE_PATH}web01: "
                                 'unrequested Content-Encoding "gzip"\n')
        self.assertLess(result.elapsed, LIMIT - 1)

    def test_redirect_loop(self):
        def loop(request, sock):
            sock.sendall(response(307, headers={"Location": request.target}))

        server = self.serve(loop)
        url = re.escape(server.url() + NODE_PATH + "web01")
        self.assertFailsMatching(run(["web01"], {"VARNOK_URL": server.url()}), f"^request {url}: .+\n$")
        self.assertEqual(len(server.requests), 10)

    def test_broken_framing(self):
        rows = [
            ("negative length", response(200, NODE_BODY, {"Content-Length": "-5"})),
            ("chunk size beyond 64 bits", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
             b"f" * 30 + b"\r\n" + NODE_BODY),
        ]
        for name, raw in rows:
            with self.subTest(name):
                server = self.serve(lambda request, sock, raw=raw: sock.sendall(raw))
                url = re.escape(server.url() + NODE_PATH + "web01")
                result = run(["web01"], {"VARNOK_URL": server.url()})
                self.assertFailsMatching(result, f"^(request|read response from) {url}: .+\n$")


class BrokenOutput(ServerTest):
    def setUp(self):
        super().setUp()
        # Big enough that the document cannot fit in a pipe in one go.
        body = b"parameters:\n" + b"".join(b"  p%06d: value\n" % i for i in range(50_000))
        self.env = dict(CLEAN_ENV, VARNOK_URL=self.serve(answer(200, body)).url())

    def test_reader_leaves_midway(self):
        proc = subprocess.Popen([PROGRAM, "web01"], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        first = proc.stdout.read(4096)
        proc.stdout.close()
        stderr = proc.stderr.read()
        proc.stderr.close()
        proc.wait(timeout=30)
        self.assertTrue(first.startswith(b"classes: []\nparameters:\n"))
        self.assertEqual(stderr, b"write /dev/stdout: broken pipe\n")
        self.assertEqual(proc.returncode, 1)

    def test_closed_stderr(self):
        rows = [
            ("usage error", [], 1, b""),
            ("failed request", ["web01"], 1, b"", {"VARNOK_URL": "http://127.0.0.1:1"}),
            ("success", ["web01"], 0, b"classes: []\nparameters:\n"),
        ]
        for name, args, status, stdout, *env in rows:
            with self.subTest(name):
                proc = subprocess.run([PROGRAM, *args], env=dict(self.env, **(env[0] if env else {})),
                                      stdout=subprocess.PIPE, preexec_fn=lambda: os.close(2), timeout=30)
                self.assertEqual(proc.returncode, status)
                self.assertTrue(proc.stdout.startswith(stdout))
                if status:
                    self.assertEqual(proc.stdout, b"")

    def test_both_outputs_closed(self):
        proc = subprocess.run([PROGRAM, "web01"], env=self.env, timeout=30,
                              preexec_fn=lambda: (os.close(1), os.close(2)))
        self.assertEqual(proc.returncode, 1)


class RefusedOptions(ServerTest):
    """An option that libcurl refuses (an older libcurl lacks some) ends the
    run before any request, in libcurl's words: no rule silently drops."""

    def test_refused_option_ends_the_run(self):
        shim = os.environ.get("VARNOK_REFUSE_SHIM", "")
        if not shim:
            self.skipTest("VARNOK_REFUSE_SHIM names no library")
        server = self.serve(answer(200, NODE_BODY))
        message = f"request {server.url()}{NODE_PATH}web01: An unknown option was passed in to libcurl\n"
        rows = [
            ("ERRORBUFFER", {}), ("PROTOCOLS_STR", {}), ("REDIR_PROTOCOLS_STR", {}), ("PATH_AS_IS", {}),
            ("SSL_VERIFYPEER", {}), ("SUPPRESS_CONNECT_HEADERS", {}),
            ("WRITEFUNCTION", {}), ("CAINFO", {"SSL_CERT_FILE": "/dev/null"}),
            ("PROXY_CAPATH", {"SSL_CERT_DIR": "/nonexistent"}), ("CURLU", {}), ("TIMEOUT_MS", {}),
            ("PROXY", {}), ("NOPROXY", {}),
        ]
        env = {"VARNOK_URL": server.url(), "LD_PRELOAD": shim}
        if SANITIZED:
            env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        for option, extra in rows:
            with self.subTest(option):
                self.assertFails(run(["web01"], dict(env, VARNOK_REFUSE_OPTION=option, **extra)), message)
        self.assertEqual(server.requests, [])
        with self.subTest("every option taken"):
            self.assertPrints(run(["web01"], env), NODE_DOC)


if __name__ == "__main__":
    unittest.main()
