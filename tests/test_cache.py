"""VARNOK_CACHE: each node's last printed document is kept, and printed again
when the classification server gives no answer, and only then."""
import os
import re
import resource
import shutil
import signal
import socket
import ssl
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from harness import NODE_BODY, NODE_DOC, NODE_PATH, PROGRAM, ServerTest, answer, response, run

SANITIZED = bool(os.environ.get("VARNOK_SANITIZED"))

OTHER_BODY = b"classes:\n- db\nenvironment: qa\n"
OTHER_DOC = "classes:\n- db\nenvironment: qa\nparameters:\n  enc_env: qa\n  enc_role:\n  - db\n"
SERVED = r"; served the classification stored (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)\n"


def any_wait(message):
    """A pattern of `message` whatever the milliseconds that libcurl's
    words say it waited."""
    return re.sub(r"\d+(?=\\ (?:ms|milliseconds)\b)", r"\\d+", re.escape(message))


def closed_url():
    """The URL of a port that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{s.getsockname()[1]}"


def never_answers(request, sock):
    time.sleep(15)


def cut_body(request, sock):
    sock.sendall(response(200, NODE_BODY, {"Content-Length": str(len(NODE_BODY) + 100)}))


def no_answer(request, sock):
    pass  # the connection closes without a byte


def listener(on_accept):
    """A port on 127.0.0.1 whose every connection goes to `on_accept(sock)`
    before a byte is read; returns its http URL and a function closing it."""
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(8)

    def accept():
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            try:
                on_accept(conn)
            except OSError:
                pass
            finally:
                conn.close()

    threading.Thread(target=accept, daemon=True).start()
    return f"http://127.0.0.1:{sock.getsockname()[1]}", sock.close


def cut_handshake(conn):
    conn.recv(4096)  # the client's hello, then the connection is reset
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=cwd)


def make_certificates(where):
    """An authority, a server certificate it signed, and three that fail
    verification against it: another authority's, one expired, one for
    another name. Returns the authority's file and each server's
    (certificate, key)."""
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=test authority",
            "-addext", "basicConstraints=critical,CA:TRUE", cwd=where)
    openssl("req", "-x509", *curve, "-keyout", "untrusted.key", "-out", "untrusted.crt", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", cwd=where)
    with open(os.path.join(where, "ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                "default_md = sha256\npolicy = p\ncopy_extensions = copy\nunique_subject = no\n"
                "[p]\ncommonName = supplied\n")
    open(os.path.join(where, "index.txt"), "w").close()
    with open(os.path.join(where, "serial"), "w") as f:
        f.write("01\n")
    dates = {"expired": ["-startdate", "20200101000000Z", "-enddate", "20200102000000Z"],
             "elsewhere": ["-days", "2"], "trusted": ["-days", "2"]}
    names = {"expired": "IP:127.0.0.1", "elsewhere": "DNS:elsewhere.invalid", "trusted": "IP:127.0.0.1"}
    for name in dates:
        openssl("req", *curve, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}",
                "-addext", f"subjectAltName={names[name]}", cwd=where)
        openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-in", f"{name}.csr",
                "-out", f"{name}.crt", *dates[name], cwd=where)
    return os.path.join(where, "ca.crt"), {
        name: (os.path.join(where, f"{name}.crt"), os.path.join(where, f"{name}.key"))
        for name in ("untrusted", "expired", "elsewhere", "trusted")}


class CacheTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.parent = tempfile.mkdtemp(prefix="varnokc-cache-")
        self.addCleanup(shutil.rmtree, self.parent)
        self.dir = os.path.join(self.parent, "cache")
        os.mkdir(self.dir, 0o700)

    def path(self, name="web01"):
        return os.path.join(self.dir, name)

    def fetch(self, url, name="web01", cache=True, env=None, **kwargs):
        # Long enough for a busy machine; a row that waits for the limit sets a short one.
        env = {"VARNOK_URL": url, "VARNOK_TIMEOUT": "20", **(env or {})}
        if cache:
            env.setdefault("VARNOK_CACHE", self.dir)
        return run([name], env, **kwargs)

    def up(self, body=NODE_BODY):
        return self.serve(answer(200, body)).url()

    def store(self, name="web01", body=NODE_BODY, document=NODE_DOC, **kwargs):
        self.assertPrints(self.fetch(self.up(body), name, **kwargs), document)
        with open(self.path(name), "rb") as f:
            self.assertEqual(f.read(), document.encode())
        st = os.stat(self.path(name))
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_nlink), (0o600, 1))

    def assertServes(self, result, message, document=NODE_DOC, name="web01"):
        """Served the stored document: exit 0, one line naming the failure."""
        self.assertEqual(result.stdout, document.encode())
        self.assertEqual(result.status, 0)
        match = re.fullmatch(any_wait(message) + SERVED, result.stderr)
        self.assertTrue(match, result.stderr)
        stored = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(os.stat(self.path(name)).st_mtime))
        self.assertEqual(match.group(1), stored)

    def assertFailsAsWithout(self, url, name="web01", env=None):
        """Fails with the very message of a run without VARNOK_CACHE."""
        without = self.fetch(url, name, cache=False, env=env)
        self.assertEqual(without.status, 1)
        self.assertFailsMatching(self.fetch(url, name, env=env), "^" + any_wait(without.stderr) + "$")

    def freeze(self, path):
        """Makes the directory `path` refuse every change, to root too: an
        immutable directory (chattr +i), or where the file system has none
        (tmpfs), a read-only bind mount of it; skips where neither can be."""
        if os.geteuid() != 0:
            os.chmod(path, 0o500)
            self.addCleanup(os.chmod, path, 0o700)
            return
        if shutil.which("chattr") and subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0:
            self.addCleanup(subprocess.run, ["chattr", "-i", path], check=True)
            return
        if subprocess.run(["mount", "--bind", path, path], capture_output=True).returncode == 0:
            self.addCleanup(subprocess.run, ["umount", path], check=True)
            if subprocess.run(["mount", "-o", "remount,bind,ro", path], capture_output=True).returncode == 0:
                return
        self.skipTest("neither an immutable directory nor a read-only bind mount here")


class Keeps(CacheTest):
    def test_printed_document_is_kept_0600_and_replaced(self):
        self.store()
        self.store(body=OTHER_BODY, document=OTHER_DOC)
        self.assertEqual(os.listdir(self.dir), ["web01"])
        # Whatever the umask, the file is the owner's to read and write.
        self.store(preexec=lambda: os.umask(0o777))
        os.unlink(self.path())
        self.store(preexec=lambda: os.umask(0o777))

    def test_unchanged_document_moves_only_its_time(self):
        self.store()
        os.utime(self.path(), (1, 1))
        inode = os.stat(self.path()).st_ino
        self.store()
        self.assertEqual(os.stat(self.path()).st_ino, inode)
        self.assertGreater(os.stat(self.path()).st_mtime, 1)

    def test_names_that_cannot_name_a_file_are_printed_not_stored(self):
        for name in ["..", ".", "a/b", "/etc/passwd", ".hidden", "", "x" * 256]:
            with self.subTest(name[:20]):
                result = self.fetch(self.up(), name)
                self.assertEqual(result.stdout, NODE_DOC.encode())
                self.assertEqual(result.status, 0)
                shown = name if len(name) < 100 else "x" * 256
                self.assertEqual(result.stderr, f'not stored in VARNOK_CACHE: the certname "{shown}" cannot name '
                                                 f'a file there\n')
                self.assertEqual(os.listdir(self.dir), [])
                self.assertEqual(os.listdir(self.parent), ["cache"])
        self.store("x" * 255)

    def test_a_failed_store_of_a_changed_document_forgets_the_older(self):
        # A file size limit fails the write as a full disk does, root or not.
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))

        self.store()
        result = self.fetch(self.up(OTHER_BODY), preexec=small_files)
        self.assertEqual(result.stdout, OTHER_DOC.encode())
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stderr, f'not stored in VARNOK_CACHE: write "{self.path()}": file too large\n')
        self.assertEqual(os.listdir(self.dir), [])  # nothing half-written left, nor the replaced one
        self.assertFailsAsWithout(closed_url())
        # The same document again is no change: it stays, limit or not.
        self.store()
        self.assertPrints(self.fetch(self.up(), preexec=small_files), NODE_DOC)
        down = closed_url()
        self.assertServes(self.fetch(down), self.fetch(down, cache=False).stderr[:-1])

    def test_a_failed_store_whose_removal_fails_says_the_older_stays(self):
        self.store()
        self.freeze(self.dir)
        result = self.fetch(self.up(OTHER_BODY))
        self.assertEqual((result.stdout, result.status), (OTHER_DOC.encode(), 0))
        self.assertRegex(result.stderr, f'^not stored in VARNOK_CACHE: create a file for "{re.escape(self.path())}": '
                                        f'(.+); the classification stored in VARNOK_CACHE stays: unlink '
                                        f'"{re.escape(self.path())}": \\1\\n$')

    def test_no_file_is_written_without_it(self):
        empty = os.path.join(self.parent, "empty")
        os.mkdir(empty)
        for url in [self.up(), closed_url()]:
            subprocess.run([PROGRAM, "web01"], cwd=empty, capture_output=True, check=False,
                           env={"PATH": os.environ["PATH"], "HOME": empty, "TMPDIR": empty, "VARNOK_URL": url})
        self.assertEqual(os.listdir(empty), [])
        self.assertEqual(os.listdir(self.dir), [])

    def test_temporary_files_of_killed_runs_are_removed(self):
        # Runs killed as soon as their temporary file shows, and files left
        # as theirs would be: all made an hour old, but one just made, which
        # a store still running may own.
        big = b"classes:\n" + b"".join(b"- c%07d\n" % i for i in range(80000))
        env = dict(os.environ, VARNOK_URL=self.up(big), VARNOK_CACHE=self.dir, VARNOK_TIMEOUT="60")

        def temporary():
            return {n for n in os.listdir(self.dir) if n.startswith(".tmp-")}

        for _ in range(5):
            before = temporary()
            proc = subprocess.Popen([PROGRAM, "big"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while proc.poll() is None and temporary() <= before:
                time.sleep(0.001)  # leave the run a core on a 2-core machine
            proc.send_signal(signal.SIGKILL)
            proc.wait()
        for i in range(20):
            with open(self.path(f".tmp-left{i:02}"), "w") as f:
                f.write("x" * 1000)
        for name in temporary():
            os.utime(self.path(name), (time.time() - 7200,) * 2)
        with open(self.path(".tmp-running"), "w") as f:
            f.write("x")
        self.store()
        self.assertEqual(temporary(), {".tmp-running"})
        # A run whose document is stored already reads nothing of the rest.
        os.utime(self.path(".tmp-running"), (time.time() - 7200,) * 2)
        self.store()
        self.assertEqual(temporary(), {".tmp-running"})


class Decisions(CacheTest):
    """What each failure does with a stored document: served in place of
    the answer that never came, kept for the next outage while the run fails
    as without VARNOK_CACHE, or removed (the server no longer knows the
    node) while the run fails as without it."""

    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="varnokc-certs-")
        cls.trust = None
        if shutil.which("openssl") is not None:
            cls.trust, cls.servers = make_certificates(cls.certs)
            cls.empty = os.path.join(cls.certs, "empty")
            os.mkdir(cls.empty)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)

    def tls(self, name, handle=answer(200, NODE_BODY)):
        """An https URL whose server has the certificate `name`, and the
        settings that trust the test's authority alone."""
        if self.trust is None:
            self.skipTest("no openssl command to make a certificate")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*self.servers[name])
        server = self.serve(handle, tls=context)
        return f"https://127.0.0.1:{server.port}", {"SSL_CERT_FILE": self.trust, "SSL_CERT_DIR": self.empty}

    def raw(self, on_accept):
        url, close = listener(on_accept)
        self.addCleanup(close)
        return url

    def test_each_failure(self):
        def with_body(status, body, length=None, **headers):
            fields = dict(headers, **({"Content-Length": str(length)} if length else {}))
            return lambda: self.serve(answer(status, body, fields)).url()

        def handler(handle):
            return lambda: self.serve(handle).url()

        def over_the_cap(request, sock):
            size = (64 << 20) + 1
            sock.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {size}\r\n\r\n".encode())
            chunk = b"- x\n" * 16384
            for _ in range(size // len(chunk) + 1):
                sock.sendall(chunk)

        def redirect_to(base):
            return lambda request, sock: sock.sendall(response(302, b"", {"Location": base + "/elsewhere"}))

        def send_reset():
            shim = os.environ.get("VARNOK_SEND_SHIM", "")
            if not shim:
                self.skipTest("VARNOK_SEND_SHIM names no library")
            env = {"LD_PRELOAD": shim}
            if SANITIZED:
                env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
            return self.up(), env

        # (name, make -> URL or (URL, settings), outcome, how the message
        # begins, or a tuple of the ways it may)
        rows = [
            ("404", with_body(404, b"no such node"), "removed", 'request {url} returned HTTP 404: "no such node"'),
            ("403", with_body(403, b"forbidden"), "kept", 'request {url} returned HTTP 403: "forbidden"'),
            ("400", with_body(400, b""), "kept", 'request {url} returned HTTP 400: ""'),
            ("408", with_body(408, b"timeout"), "served", 'request {url} returned HTTP 408: "timeout"'),
            ("429", with_body(429, b"slow down"), "served", 'request {url} returned HTTP 429: "slow down"'),
            ("500", with_body(500, b"oops"), "served", 'request {url} returned HTTP 500: "oops"'),
            ("502", with_body(502, b"bad gateway"), "served", 'request {url} returned HTTP 502: "bad gateway"'),
            ("503", with_body(503, b""), "served", 'request {url} returned HTTP 503: ""'),
            ("599", with_body(599, b"x"), "served", 'request {url} returned HTTP 599: "x"'),
            ("600", with_body(600, b"x"), "kept", 'request {url} returned HTTP 600: "x"'),
            ("closed port", closed_url, "served", "request {url}: Failed to connect"),
            ("never answers", lambda: (handler(never_answers)(), {"VARNOK_TIMEOUT": "2"}), "served",
             "request {url}: "),
            ("closed without an answer", handler(no_answer), "served", "request {url}: Empty reply"),
            ("closed inside the headers",
             handler(lambda request, sock: sock.sendall(b"HTTP/1.1 200 OK\r\nServer: x\r\n")),
             "served", "request {url}: Weird server reply"),
            ("a header line without a colon",
             handler(lambda request, sock: sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nno colon\r\n\r\n"
                                                        b"abcde")),
             "served", "request {url}: Header without colon"),
            ("reset while the request is sent", send_reset, "served", "request {url}: Send failure"),
            ("200, body cut off", handler(cut_body), "served", "read response from {url}: "),
            ("404, body cut off", with_body(404, b"no such", 100), "removed", "read response from {url}: "),
            ("404 with a Location, body cut off", with_body(404, b"no such", 100, Location="/moved"), "removed",
             "read response from {url}: "),
            ("403, body cut off", with_body(403, b"forbid", 100), "kept", "read response from {url}: "),
            ("redirect to a closed port", lambda: handler(redirect_to(closed_url()))(), "served",
             "request {url}: Failed to connect"),
            ("redirect loop", handler(lambda request, sock: sock.sendall(
                response(302, b"", {"Location": request.target}))), "kept", "request {url}: "),
            ("refused by the reading", with_body(200, b"classes: [a\n"), "kept", 'parse ENC for "web01": '),
            ("body over 64 MiB", lambda: (handler(over_the_cap)(), {"VARNOK_TIMEOUT": "60"}), "kept",
             "read response from {url}: response body larger than 64 MiB"),
            ("unrequested Content-Encoding", with_body(200, NODE_BODY, **{"Content-Encoding": "gzip"}), "kept",
             'read response from {url}: unrequested Content-Encoding "gzip"'),
            # libcurl 8 refuses a transfer coding itself, in its own words.
            ("unrequested Transfer-Encoding", with_body(200, NODE_BODY, **{"Transfer-Encoding": "gzip"}), "kept",
             ('read response from {url}: unrequested Transfer-Encoding "gzip"',
              "request {url}: Unsolicited Transfer-Encoding (gzip) found")),
            ("200 without a length, ending inside a line",
             handler(lambda request, sock: sock.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nclasses:\n- ba")),
             "served", "read response from {url}: the answer ends inside a line (cut off?)"),
            ("a URL refused before any request", lambda: "http://127.0.0.1:1/?node=", "kept", "request {url}: "),
            ("TLS handshake cut", lambda: self.raw(cut_handshake).replace("http:", "https:"), "served",
             "request {url}: "),
            ("TLS, untrusted authority", lambda: self.tls("untrusted"), "kept", "request {url}: "),
            ("TLS, expired certificate", lambda: self.tls("expired"), "kept", "request {url}: "),
            ("TLS, another name", lambda: self.tls("elsewhere"), "kept", "request {url}: "),
            ("redirect from https to http", lambda: self.tls("trusted", redirect_to(self.up())), "kept",
             "request {url}: redirect from https to http refused: "),
        ]
        for name, make, outcome, message in rows:
            with self.subTest(name):
                self.store()
                made = make()
                base, env = made if isinstance(made, tuple) else (made, {})
                url = base + NODE_PATH + "web01"
                without = self.fetch(base, cache=False, env=env)
                self.assertEqual((without.status, without.stdout), (1, b""))
                begins = message if isinstance(message, tuple) else (message,)
                self.assertTrue(any(without.stderr.startswith(m.format(url=url)) for m in begins), without.stderr)
                result = self.fetch(base, env=env)
                if outcome == "served":
                    self.assertServes(result, without.stderr[:-1])
                    continue
                self.assertFailsMatching(result, "^" + any_wait(without.stderr) + "$")
                if outcome == "kept":
                    with open(self.path()) as f:
                        self.assertEqual(f.read(), NODE_DOC)
                else:
                    self.assertFalse(os.path.exists(self.path()))
                    self.assertFailsAsWithout(closed_url())

    def test_no_answer_and_nothing_stored_fails_as_without(self):
        self.assertFailsAsWithout(closed_url())
        self.assertFailsAsWithout(closed_url(), "..")

    def test_a_stored_file_that_is_not_the_programs_alone_is_not_served(self):
        outside = os.path.join(self.parent, "outside")
        with open(outside, "w") as f:
            f.write(NODE_DOC)

        def link():
            os.symlink(outside, self.path())

        def write(data, mode=0o600):
            def make():
                with open(self.path(), "wb") as f:
                    f.write(data)
                os.chmod(self.path(), mode)
            return make

        rows = [
            ("symlink", link, "is a symbolic link"),
            ("fifo", lambda: os.mkfifo(self.path(), 0o600), "is not a regular file"),
            ("directory", lambda: os.mkdir(self.path(), 0o700), "is not a regular file"),
            ("cut short", write(NODE_DOC.encode()[:-1]), "is not a document varnokc printed"),
            ("not a document", write(b"parameters: {}\n"), "is not a document varnokc printed"),
            ("empty", write(b""), "is not a document varnokc printed"),
            ("too long", write(b"classes: []\n" + b"#" * (3145728 - 12) + b"\n"),
             "is not a document varnokc printed"),
            ("others may write", write(NODE_DOC.encode(), 0o666),
             "may be read or written by group or others (mode 0666)"),
            ("group may read", write(NODE_DOC.encode(), 0o640),
             "may be read or written by group or others (mode 0640)"),
            ("two links", lambda: os.link(outside, self.path()), "has 2 links"),
        ]
        if os.geteuid() == 0:
            rows.append(("another user's", lambda: (write(NODE_DOC.encode())(), os.chown(self.path(), 65534, -1)),
                         "is owned by uid 65534"))
        os.chmod(outside, 0o600)
        for name, make, why in rows:
            with self.subTest(name):
                make()
                base = closed_url()
                without = self.fetch(base, cache=False)
                self.assertFailsMatching(self.fetch(base), "^" + any_wait(without.stderr[:-1]) + re.escape(
                    f'; the classification stored in VARNOK_CACHE was not served: "{self.path()}" {why}\n') + "$")
                # The next answer replaces it, never writing through it.
                if name != "directory":
                    self.store()
                    with open(outside) as f:
                        self.assertEqual(f.read(), NODE_DOC)
                    self.assertEqual(os.stat(outside).st_nlink, 1)
                    self.assertFalse(os.path.islink(self.path()))
                os.unlink(self.path()) if not os.path.isdir(self.path()) else os.rmdir(self.path())

    def test_concurrent_runs_print_whole_documents(self):
        # Forty runs for one node at once, the server up for some and down
        # for others, with two documents to store.
        count = [0]
        lock = threading.Lock()

        def flaky(request, sock):
            with lock:
                count[0] += 1
                n = count[0]
            time.sleep((n % 5) / 100)
            if n % 4 == 0:
                sock.sendall(response(503, b"down"))
            elif n % 4 == 1:
                return
            else:
                sock.sendall(response(200, NODE_BODY if n % 4 == 2 else OTHER_BODY))

        self.store()
        base = self.serve(flaky).url()
        env = dict(os.environ, VARNOK_URL=base, VARNOK_CACHE=self.dir, VARNOK_TIMEOUT="60")
        procs = [subprocess.Popen([PROGRAM, "web01"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for _ in range(40)]
        outputs = [(*p.communicate(timeout=60), p.returncode) for p in procs]
        for out, err, status in outputs:
            self.assertEqual(status, 0, err)
            self.assertIn(out.decode(), (NODE_DOC, OTHER_DOC))
        self.assertEqual(os.listdir(self.dir), ["web01"])
        with open(self.path()) as f:
            self.assertIn(f.read(), (NODE_DOC, OTHER_DOC))


class Forgets(CacheTest):
    def tree(self):
        found = []
        for root, dirs, files in os.walk(self.parent):
            found += [(os.path.join(root, n), os.lstat(os.path.join(root, n)).st_ino) for n in dirs + files]
        return sorted(found)

    def test_a_404_for_a_name_that_cannot_name_a_file_removes_nothing(self):
        outside = os.path.join(self.parent, "x")
        for name in ("x", ".hidden", ".tmp-0123456789abcdef"):
            with open(self.path(name), "w") as f:
                f.write(NODE_DOC)
        os.mkdir(self.path("a"), 0o700)
        with open(self.path("a/b"), "w") as f:
            f.write(NODE_DOC)
        with open(outside, "w") as f:
            f.write(NODE_DOC)
        before = self.tree()
        server = self.serve(answer(404, b"no such node")).url()
        for name in (outside, "..", "../x", "a/b", ".hidden", ".tmp-0123456789abcdef", "x" * 256):
            with self.subTest(name):
                self.assertFailsAsWithout(server, name)
                self.assertEqual(self.tree(), before)

    def test_a_404_whose_unlink_fails_says_the_document_stays(self):
        self.store()
        self.freeze(self.dir)
        server = self.serve(answer(404, b"no such node")).url()
        without = self.fetch(server, cache=False)
        self.assertFailsMatching(self.fetch(server), "^" + re.escape(without.stderr[:-1]) + re.escape(
            f'; the classification stored in VARNOK_CACHE stays: unlink "{self.path()}": ') + ".+\n$")
        self.assertTrue(os.path.exists(self.path()))


class Directory(CacheTest):
    """A directory that cannot be used costs the fallback, never the run."""

    def assertNotUsed(self, path, reason, written):
        """Up, the document is printed with one line of notice; down, the
        fetch's message and the same reason; nothing is written anywhere."""
        before = sorted(os.listdir(written))
        notice = f"VARNOK_CACHE {quote(path)} not used: {reason}"
        result = run(["web01"], {"VARNOK_URL": self.up(), "VARNOK_CACHE": path})
        self.assertEqual((result.stdout, result.status), (NODE_DOC.encode(), 0))
        self.assertEqual(result.stderr, notice + "\n")
        down = closed_url()
        without = run(["web01"], {"VARNOK_URL": down})
        self.assertFailsMatching(run(["web01"], {"VARNOK_URL": down, "VARNOK_CACHE": path}),
                                 "^" + any_wait(without.stderr[:-1]) + re.escape("; " + notice) + "\n$")
        self.assertEqual(sorted(os.listdir(written)), before)

    def test_the_directory_itself(self):
        file = os.path.join(self.parent, "file")
        open(file, "w").close()
        link = os.path.join(self.parent, "link")
        os.symlink(self.dir, link)
        # The link's target keeps a document, never served through it.
        with open(self.path(), "w") as f:
            f.write(NODE_DOC)
        os.chmod(self.path(), 0o600)

        def made(name, mode, owner=None):
            path = os.path.join(self.parent, name)
            os.mkdir(path)
            os.chmod(path, mode)
            if owner is not None:
                os.chown(path, owner, owner)
            return path

        missing = os.path.join(self.parent, "missing")
        rows = [
            ("missing", missing, "it does not exist", self.parent),
            ("a file", file, "it is not a directory", self.parent),
            ("a symbolic link", link, "it is a symbolic link", self.dir),
            ("a symbolic link and a slash", link + "//", "it is a symbolic link", self.dir),
            ("group may write", made("loose", 0o770), "it may be written by group or others (mode 0770)", None),
            ("others may write", made("open", 0o777), "it may be written by group or others (mode 0777)", None),
            ("others may write, sticky", made("sticky", 0o1777),
             "it may be written by group or others (mode 1777)", None),
        ]
        if os.geteuid() == 0:
            rows.append(("another user's", made("theirs", 0o700, 65534),
                         "it is owned by uid 65534, not by uid 0, whom varnokc runs as", None))
        for name, path, reason, written in rows:
            with self.subTest(name):
                self.assertNotUsed(path, reason, written or path)

    def test_each_directory_above(self):
        def above(name, mode, owner=None):
            """parent/NAME/cache, NAME made with `mode` once cache is in it."""
            top = os.path.join(self.parent, name)
            os.mkdir(top)
            os.mkdir(os.path.join(top, "cache"), 0o700)
            os.chmod(top, mode)
            if owner is not None:
                os.chown(top, owner, owner)
            return top

        file = os.path.join(self.parent, "file")
        open(file, "w").close()
        rows = [
            ("others may write", above("open", 0o777),
             "may be written by group or others and is not sticky (mode 0777)"),
            ("group may write", above("loose", 0o775),
             "may be written by group or others and is not sticky (mode 0775)"),
            ("a file", file, "is not a directory"),
            ("missing", os.path.join(self.parent, "missing"), "does not exist"),
        ]
        if os.geteuid() == 0:
            rows.append(("another user's", above("theirs", 0o755, 65534),
                         "is owned by uid 65534, neither root nor uid 0, whom varnokc runs as"))
        for name, top, reason in rows:
            with self.subTest(name):
                self.assertNotUsed(os.path.join(top, "cache"), f"{quote(top)} {reason}", self.parent)

    def test_a_link_swapped_in_above(self):
        # parent/x was ours; another user moved it and left a link to a
        # directory of theirs, which holds a document of the node.
        theirs = os.path.join(self.parent, "theirs")
        os.makedirs(os.path.join(theirs, "cache"))
        os.chmod(os.path.join(theirs, "cache"), 0o700)
        planted = os.path.join(theirs, "cache", "web01")
        with open(planted, "w") as f:
            f.write(NODE_DOC)
        os.chmod(planted, 0o600)
        top = os.path.join(self.parent, "x")
        os.symlink(theirs, top)
        for name, server in (("up", answer(200, OTHER_BODY)), ("404", answer(404, b"no such node"))):
            with self.subTest(name):
                result = run(["web01"], {"VARNOK_URL": self.serve(server).url(),
                                         "VARNOK_CACHE": os.path.join(top, "cache")})
                self.assertIn(f"VARNOK_CACHE {quote(top + '/cache')} not used: {quote(top)} is a symbolic link",
                              result.stderr)
                with open(planted) as f:
                    self.assertEqual(f.read(), NODE_DOC)
        self.assertNotUsed(os.path.join(top, "cache"), f"{quote(top)} is a symbolic link", theirs + "/cache")

    def test_a_sticky_directory_above_is_safe(self):
        top = os.path.join(self.parent, "shared")
        os.mkdir(top)
        self.dir = os.path.join(top, "cache")
        os.mkdir(self.dir, 0o700)
        os.chmod(top, 0o1777)
        self.store()
        down = closed_url()
        self.assertServes(self.fetch(down), self.fetch(down, cache=False).stderr[:-1])

    def test_values_refused_before_any_request(self):
        server = self.serve(answer(200, NODE_BODY))
        rows = [
            ("relative", "cache", 'VARNOK_CACHE must be an absolute path: "cache"'),
            ("the root directory", "/", 'VARNOK_CACHE must not be the root directory: "/"'),
            ("the root directory, twice", "//", 'VARNOK_CACHE must not be the root directory: "//"'),
            ("a final dot", self.dir + "/.",
             f'VARNOK_CACHE must end in the directory\'s own name, not "." or "..": "{self.dir}/."'),
            ("final dots and a slash", self.dir + "/../",
             f'VARNOK_CACHE must end in the directory\'s own name, not "." or "..": "{self.dir}/../"'),
        ]
        for name, path, message in rows:
            with self.subTest(name):
                self.assertFails(run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_CACHE": path}), message + "\n")
        self.assertEqual(server.requests, [])

    def test_empty_means_unset(self):
        result = run(["web01"], {"VARNOK_URL": self.up(), "VARNOK_CACHE": ""})
        self.assertPrints(result, NODE_DOC)


def quote(path):
    return '"' + path + '"'


if __name__ == "__main__":
    unittest.main()
