"""VARNOK_CACHE: each node's last printed document is kept, and printed again
when the classification server gives no answer, and only then."""
import os
import re
import resource
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from harness import NODE_BODY, NODE_DOC, NODE_PATH, PROGRAM, ServerTest, answer, response, run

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


class CacheTest(ServerTest):
    def setUp(self):
        super().setUp()
        self.parent = tempfile.mkdtemp(prefix="varnokc-cache-")
        self.addCleanup(shutil.rmtree, self.parent)
        self.dir = os.path.join(self.parent, "cache")
        os.mkdir(self.dir, 0o700)

    def path(self, name="web01"):
        return os.path.join(self.dir, name)

    def fetch(self, url, name="web01", cache=True, **kwargs):
        env = {"VARNOK_URL": url, "VARNOK_TIMEOUT": "2"}
        if cache:
            env["VARNOK_CACHE"] = self.dir
        return run([name], env, **kwargs)

    def up(self, body=NODE_BODY):
        return self.serve(answer(200, body)).url()

    def store(self, name="web01", body=NODE_BODY, document=NODE_DOC):
        self.assertPrints(self.fetch(self.up(body), name), document)
        with open(self.path(name), "rb") as f:
            self.assertEqual(f.read(), document.encode())

    def assertServes(self, result, message, document=NODE_DOC, name="web01"):
        """Served the stored document: exit 0, one line naming the failure."""
        self.assertEqual(result.stdout, document.encode())
        self.assertEqual(result.status, 0)
        match = re.fullmatch(any_wait(message) + SERVED, result.stderr)
        self.assertTrue(match, result.stderr)
        stored = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(os.stat(self.path(name)).st_mtime))
        self.assertEqual(match.group(1), stored)

    def assertFailsAsWithout(self, url, name="web01"):
        """Fails with the very message of a run without VARNOK_CACHE."""
        without = self.fetch(url, name, cache=False)
        self.assertEqual(without.status, 1)
        self.assertFailsMatching(self.fetch(url, name), "^" + any_wait(without.stderr) + "$")


class Keeps(CacheTest):
    def test_printed_document_is_kept_0600_and_replaced(self):
        self.store()
        self.assertEqual(stat.S_IMODE(os.stat(self.path()).st_mode), 0o600)
        self.store(body=OTHER_BODY, document=OTHER_DOC)
        self.assertEqual(os.listdir(self.dir), ["web01"])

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

    def test_a_store_that_fails_still_prints(self):
        self.store()

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))

        result = self.fetch(self.up(OTHER_BODY), preexec=small_files)
        self.assertEqual(result.stdout, OTHER_DOC.encode())
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stderr, f'not stored in VARNOK_CACHE: write "{self.path()}": file too large\n')
        self.assertEqual(os.listdir(self.dir), ["web01"])  # nothing half-written left
        with open(self.path(), "rb") as f:
            self.assertEqual(f.read(), NODE_DOC.encode())

    @unittest.skipIf(os.geteuid() == 0, "root writes into a read-only directory")
    def test_a_read_only_directory_still_prints(self):
        os.chmod(self.dir, 0o500)
        self.addCleanup(os.chmod, self.dir, 0o700)
        result = self.fetch(self.up())
        self.assertEqual(result.stdout, NODE_DOC.encode())
        self.assertEqual(result.status, 0)
        self.assertRegex(result.stderr, r'^not stored in VARNOK_CACHE: create a file for ".*": permission denied\n$')

    def test_no_file_is_written_without_it(self):
        empty = os.path.join(self.parent, "empty")
        os.mkdir(empty)
        for url in [self.up(), closed_url()]:
            subprocess.run([PROGRAM, "web01"], cwd=empty, capture_output=True, check=False,
                           env={"PATH": os.environ["PATH"], "HOME": empty, "TMPDIR": empty, "VARNOK_URL": url})
        self.assertEqual(os.listdir(empty), [])
        self.assertEqual(os.listdir(self.dir), [])


class Serves(CacheTest):
    def test_each_kind_of_no_answer_serves_the_stored_document(self):
        rows = [
            ("closed port", lambda: closed_url(), "request {url}: Failed to connect"),
            ("never answers", lambda: self.serve(never_answers).url(), "request {url}: "),
            ("closed without an answer", lambda: self.serve(no_answer).url(), "request {url}: "),
            ("body cut off", lambda: self.serve(cut_body).url(), "read response from {url}: "),
            ("502", lambda: self.serve(answer(502, b"bad gateway")).url(),
             'request {url} returned HTTP 502: "bad gateway"'),
            ("503", lambda: self.serve(answer(503, b"")).url(), 'request {url} returned HTTP 503: ""'),
        ]
        self.store()
        for name, make, message in rows:
            with self.subTest(name):
                base = make()
                url = f"{base}{NODE_PATH}web01"
                without = self.fetch(base, cache=False)
                self.assertEqual(without.status, 1)
                self.assertTrue(without.stderr.startswith(message.format(url=url)), without.stderr)
                self.assertServes(self.fetch(base), without.stderr[:-1])

    def test_no_answer_and_nothing_stored_fails_as_without(self):
        self.assertFailsAsWithout(closed_url())
        self.assertFailsAsWithout(closed_url(), "..")

    def test_a_stored_file_the_program_did_not_print_is_not_served(self):
        outside = os.path.join(self.parent, "outside")
        with open(outside, "w") as f:
            f.write(NODE_DOC)

        def link():
            os.symlink(outside, self.path())

        def write(data):
            def make():
                with open(self.path(), "wb") as f:
                    f.write(data)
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
        ]
        if os.geteuid() == 0:
            rows.append(("another user's", lambda: (write(NODE_DOC.encode())(), os.chown(self.path(), 65534, -1)),
                         "is owned by uid 65534"))
        for name, make, why in rows:
            with self.subTest(name):
                make()
                base = closed_url()
                without = self.fetch(base, cache=False)
                self.assertFailsMatching(self.fetch(base), "^" + any_wait(without.stderr[:-1]) + re.escape(
                    f'; the classification stored in VARNOK_CACHE was not served: "{self.path()}" {why}\n') + "$")
                # The next answer replaces it, never writing through it.
                if name not in ("directory",):
                    self.store()
                    with open(outside) as f:
                        self.assertEqual(f.read(), NODE_DOC)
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
        env = dict(os.environ, VARNOK_URL=base, VARNOK_CACHE=self.dir)
        procs = [subprocess.Popen([PROGRAM, "web01"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for _ in range(40)]
        outputs = [(p.communicate(timeout=60)[0], p.returncode) for p in procs]
        for out, status in outputs:
            self.assertEqual(status, 0)
            self.assertIn(out.decode(), (NODE_DOC, OTHER_DOC))
        self.assertEqual(os.listdir(self.dir), ["web01"])
        with open(self.path()) as f:
            self.assertIn(f.read(), (NODE_DOC, OTHER_DOC))


class NeverServes(CacheTest):
    def test_a_404_removes_the_node(self):
        def cut_404(request, sock):
            sock.sendall(response(404, b"no such", {"Content-Length": "100"}))

        for name, handle in [("404", answer(404, b"no such node")), ("404, body cut off", cut_404)]:
            with self.subTest(name):
                self.store()
                self.assertFailsAsWithout(self.serve(handle).url())
                self.assertFalse(os.path.exists(self.path()))
                self.assertFailsAsWithout(closed_url())

    def test_answers_the_program_refuses_keep_the_stored_document(self):
        def over_the_cap(request, sock):
            size = (64 << 20) + 1
            sock.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {size}\r\n\r\n".encode())
            chunk = b"- x\n" * 16384
            for _ in range(size // len(chunk) + 1):
                sock.sendall(chunk)

        rows = [
            ("403", answer(403, b"forbidden")),
            ("403, body cut off", lambda request, sock: sock.sendall(
                response(403, b"forbid", {"Content-Length": "100"}))),
            ("400", answer(400, b"")),
            ("refused by the reading", answer(200, b"classes: [a\n")),
            ("body over 64 MiB", over_the_cap),
            ("redirect loop", lambda request, sock: sock.sendall(response(302, b"", {"Location": request.target}))),
        ]
        self.store()
        for name, handle in rows:
            with self.subTest(name):
                self.assertFailsAsWithout(self.serve(handle).url())
                with open(self.path()) as f:
                    self.assertEqual(f.read(), NODE_DOC)
        down = closed_url()
        self.assertServes(self.fetch(down), self.fetch(down, cache=False).stderr[:-1])

    def test_a_url_refused_before_any_request(self):
        self.store()
        self.assertFailsAsWithout("http://127.0.0.1:1/?node=")


class Directory(CacheTest):
    def test_refusals_come_before_any_request(self):
        server = self.serve(answer(200, NODE_BODY))
        file = os.path.join(self.parent, "file")
        open(file, "w").close()
        link = os.path.join(self.parent, "link")
        os.symlink(self.dir, link)
        loose = os.path.join(self.parent, "loose")
        os.mkdir(loose)
        os.chmod(loose, 0o770)
        open_to_all = os.path.join(self.parent, "open")
        os.mkdir(open_to_all)
        os.chmod(open_to_all, 0o1777)
        missing = os.path.join(self.parent, "missing")
        rows = [
            ("relative", "cache", 'VARNOK_CACHE must be an absolute path: "cache"'),
            ("missing", missing, f'VARNOK_CACHE "{missing}": no such file or directory'),
            ("a file", file, f'VARNOK_CACHE "{file}" is not a directory'),
            ("a symbolic link", link, f'VARNOK_CACHE "{link}" is a symbolic link'),
            ("a symbolic link and a slash", link + "//", f'VARNOK_CACHE "{link}//" is a symbolic link'),
            ("a final dot", link + "/.",
             f'VARNOK_CACHE must end in the directory\'s own name, not "." or "..": "{link}/."'),
            ("group may write", loose, f'VARNOK_CACHE "{loose}" may be written by group or others (mode 0770)'),
            ("others may write", open_to_all,
             f'VARNOK_CACHE "{open_to_all}" may be written by group or others (mode 0777)'),
        ]
        if os.geteuid() == 0:
            theirs = os.path.join(self.parent, "theirs")
            os.mkdir(theirs, 0o700)
            os.chown(theirs, 65534, 65534)
            rows.append(("another user's", theirs,
                         f'VARNOK_CACHE "{theirs}" is owned by uid 65534, not by uid 0, whom varnokc runs as'))
        for name, path, message in rows:
            with self.subTest(name):
                result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_CACHE": path})
                self.assertFails(result, message + "\n")
        self.assertEqual(server.requests, [])

    def test_empty_means_unset(self):
        result = run(["web01"], {"VARNOK_URL": self.up(), "VARNOK_CACHE": ""})
        self.assertPrints(result, NODE_DOC)


if __name__ == "__main__":
    unittest.main()
