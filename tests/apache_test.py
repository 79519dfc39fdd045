"""Debian's Apache with mod_wsgi in daemon mode, and mod_deflate as Debian
enables it, as the classification server is usually deployed. One Apache is
started from a scratch directory on 127.0.0.1, serving a small WSGI
application that writes its answers as the server does (PyYAML's safe_dump,
as text/plain, with its Content-Length), and answers for two nodes from
processes that die mid-body, with the length and without.

A whole answer is printed; a cut one is refused, and with VARNOK_CACHE the
node's stored document is served in its place and stays. Apache is stopped
at the end, also when the test fails."""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import harness

APACHE = os.environ.get("APACHE2") or shutil.which("apache2") or "/usr/sbin/apache2"
# Debian's own module files, the enabled configuration of mod_deflate among them.
MODULES = "/etc/apache2/mods-available"
BOOT_SECONDS = 60

APPLICATION = '''
import os
import time

import yaml

NODE = {"classes": ["base", "ntp"], "parameters": {"site": "ams1", "role": "web"}, "environment": "production"}


def application(environ, start_response):
    name = environ["PATH_INFO"].rsplit("/", 1)[-1]
    body = yaml.safe_dump(NODE).encode()
    headers = [("Content-Type", "text/plain; charset=utf-8")]
    if name != "dies-without-length":
        headers.append(("Content-Length", str(len(body))))
    start_response("200 OK", headers)
    if not name.startswith("dies-"):
        return [body]
    return dying(body)


def dying(body):
    # Inside the second class: what went out ends inside a line.
    yield body[:body.index(b"- ntp") + 4]
    time.sleep(0.2)
    os._exit(1)
'''

CONFIG = """
ServerRoot "{root}"
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile "{root}/apache2.pid"
ErrorLog "{root}/error.log"
LogLevel info
DefaultRuntimeDir "{root}"
Mutex file:{root} default
{user}
Include {modules}/mpm_event.load
Include {modules}/mpm_event.conf
Include {modules}/authz_core.load
Include {modules}/filter.load
Include {modules}/deflate.load
Include {modules}/deflate.conf
Include {modules}/wsgi.load
Include {modules}/wsgi.conf
WSGISocketPrefix "{root}/wsgi"
WSGIDaemonProcess enc processes=1 threads=4 display-name=varnokc-test-enc
WSGIProcessGroup enc
WSGIApplicationGroup %{{GLOBAL}}
WSGIScriptAlias / "{root}/enc.wsgi"
<Directory "{root}">
  Require all granted
</Directory>
"""

STORED_BODY = b"classes:\n- db\nenvironment: qa\n"
STORED_DOC = "classes:\n- db\nenvironment: qa\nparameters:\n  enc_env: qa\n  enc_role:\n  - db\n"
SERVED = r"; served the classification stored \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n$"
# Each dying application and the words its cut is refused with: libcurl's
# for a length not met (7.88's, then 8's), the program's own for chunks that
# end cleanly.
DYING = {"dies-with-length": r"(transfer closed with \d+ bytes remaining to read"
                             r"|end of response with \d+ bytes missing)",
         "dies-without-length": re.escape("the answer ends inside a line (cut off?)")}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Apache(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.PROGRAM:
            raise unittest.SkipTest("VARNOKC names no program")
        cls.root = tempfile.mkdtemp(prefix="varnokc-apache-")
        # Started as root, Apache and its daemon processes run as www-data,
        # which must read the directory.
        os.chmod(cls.root, 0o755)
        user = "User www-data\nGroup www-data" if os.geteuid() == 0 else ""
        cls.port = free_port()
        with open(os.path.join(cls.root, "enc.wsgi"), "w") as f:
            f.write(APPLICATION)
        conf = os.path.join(cls.root, "apache2.conf")
        with open(conf, "w") as f:
            f.write(CONFIG.format(root=cls.root, port=cls.port, modules=MODULES, user=user))
        cls.apache = subprocess.Popen([APACHE, "-f", conf, "-DFOREGROUND"], stdin=subprocess.DEVNULL,
                                      start_new_session=True)
        try:
            cls.wait_until_up()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def wait_until_up(cls):
        end = time.monotonic() + BOOT_SECONDS
        while True:
            if cls.apache.poll() is not None:
                raise RuntimeError(f"apache2 exited with {cls.apache.returncode}: {cls.log()}")
            try:
                status, _ = cls.get("/up", {})
                if status == 200:
                    return
            except OSError:
                pass
            if time.monotonic() > end:
                raise RuntimeError(f"apache2 did not answer in {BOOT_SECONDS} s: {cls.log()}")
            time.sleep(0.2)

    @classmethod
    def tearDownClass(cls):
        if cls.apache.poll() is None:
            cls.apache.send_signal(signal.SIGTERM)
            try:
                cls.apache.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(cls.apache.pid, signal.SIGKILL)
                cls.apache.wait()
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def log(cls):
        try:
            with open(os.path.join(cls.root, "error.log"), errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return "(no error log)"

    @classmethod
    def get(cls, path, headers):
        connection = http.client.HTTPConnection("127.0.0.1", cls.port, timeout=10)
        try:
            connection.request("GET", path, headers=headers)
            answer = connection.getresponse()
            answer.read()
            return answer.status, dict((k.lower(), v) for k, v in answer.getheaders())
        finally:
            connection.close()

    def fetch(self, name, env=None):
        return harness.run([name], {"VARNOK_URL": f"http://127.0.0.1:{self.port}", **(env or {})})

    def url(self, name):
        return re.escape(f"http://127.0.0.1:{self.port}{harness.NODE_PATH}{name}")

    def test_deflate_is_on_for_whoever_asks(self):
        # Asked for gzip, Apache compresses and drops the length: the
        # setting under which a cut goes unseen.
        status, headers = self.get(harness.NODE_PATH + "web01", {"Accept-Encoding": "gzip"})
        self.assertEqual((status, headers.get("content-encoding")), (200, "gzip"), headers)
        self.assertNotIn("content-length", headers)

    def test_whole_answer_is_printed(self):
        result = self.fetch("web01")
        self.assertEqual((result.stderr, result.status), ("", 0), self.log())
        self.assertEqual(result.stdout.decode(), harness.NODE_DOC)

    def test_answer_of_a_dying_application_is_refused(self):
        for name, cause in DYING.items():
            with self.subTest(name):
                result = self.fetch(name)
                self.assertRegex(result.stderr, f"^read response from {self.url(name)}: {cause}\n$",
                                 self.log())
                self.assertEqual((result.status, result.stdout), (1, b""))

    def test_stored_document_stands_in_and_stays(self):
        parent = tempfile.mkdtemp(prefix="varnokc-cache-")
        self.addCleanup(shutil.rmtree, parent)
        cache = os.path.join(parent, "cache")
        os.mkdir(cache, 0o700)
        earlier = harness.Server(harness.answer(200, STORED_BODY))
        self.addCleanup(earlier.close)
        for name, cause in DYING.items():
            with self.subTest(name):
                kept = harness.run([name], {"VARNOK_URL": earlier.url(), "VARNOK_CACHE": cache})
                self.assertEqual((kept.status, kept.stdout.decode()), (0, STORED_DOC), kept.stderr)
                result = self.fetch(name, {"VARNOK_CACHE": cache})
                self.assertEqual((result.status, result.stdout.decode()), (0, STORED_DOC), result.stderr)
                self.assertRegex(result.stderr, f"^read response from {self.url(name)}: {cause}{SERVED}")
                with open(os.path.join(cache, name)) as f:
                    self.assertEqual(f.read(), STORED_DOC)


if __name__ == "__main__":
    unittest.main()
