"""TLS of the built program: the server is verified against the system's
authorities, where SSL_CERT_FILE replaces the default file of them and
SSL_CERT_DIR the default directory, each on its own."""
import os
import re
import shutil
import ssl
import subprocess
import tempfile
import unittest

from harness import NODE_BODY, NODE_DOC, NODE_PATH, ServerTest, answer, response, run


class TLS(ServerTest):
    @classmethod
    def setUpClass(cls):
        if shutil.which("openssl") is None:
            raise unittest.SkipTest("no openssl command to make a certificate")
        cls.dir = tempfile.mkdtemp()
        cls.cert = os.path.join(cls.dir, "server.crt")
        key = os.path.join(cls.dir, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cls.cert, "-days", "2", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                        "-addext", "basicConstraints=critical,CA:TRUE"],
                       check=True, capture_output=True)
        digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", cls.cert],
                                check=True, capture_output=True, text=True).stdout.strip()
        cls.other = os.path.join(cls.dir, "other.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", os.path.join(cls.dir, "other.key"), "-out", cls.other, "-days", "2",
                        "-subj", "/CN=other authority", "-addext", "basicConstraints=critical,CA:TRUE"],
                       check=True, capture_output=True)
        cls.empty = os.path.join(cls.dir, "empty")
        os.mkdir(cls.empty)
        cls.cadir = os.path.join(cls.dir, "authorities")
        os.mkdir(cls.cadir)
        shutil.copy(cls.cert, os.path.join(cls.cadir, digest + ".0"))
        cls.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.context.load_cert_chain(cls.cert, key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.server = self.serve(answer(200, NODE_BODY), tls=self.context)
        self.url = f"https://127.0.0.1:{self.server.port}"

    def test_trusted_server(self):
        # Each variable replaces only its own default, and the two add up.
        rows = [
            ("SSL_CERT_FILE", {"SSL_CERT_FILE": self.cert}),
            ("SSL_CERT_DIR", {"SSL_CERT_DIR": self.cadir}),
            ("file trusts beside an empty directory", {"SSL_CERT_FILE": self.cert, "SSL_CERT_DIR": self.empty}),
            ("directory trusts beside another file", {"SSL_CERT_FILE": self.other, "SSL_CERT_DIR": self.cadir}),
        ]
        for name, env in rows:
            with self.subTest(name):
                self.assertPrints(run(["web01"], dict(env, VARNOK_URL=self.url)), NODE_DOC)

    def test_unverified_server_is_refused(self):
        rows = [
            ("unknown authority", {}, self.url),
            ("another file and an empty directory", {"SSL_CERT_FILE": self.other, "SSL_CERT_DIR": self.empty}, self.url),
            ("name mismatch", {"SSL_CERT_FILE": self.cert}, f"https://0.0.0.0:{self.server.port}"),
        ]
        for name, env, base in rows:
            with self.subTest(name):
                shown = re.escape(base + NODE_PATH + "web01")
                self.assertFailsMatching(run(["web01"], dict(env, VARNOK_URL=base)), f"^request {shown}: .+\n$")
        self.assertEqual(self.server.requests, [])

    def _chain(self, schemes):
        """One server per scheme, in order: each redirects to the next, the
        last serves the node. Returns (server, base URL) pairs."""
        chain = []
        for scheme in reversed(schemes):
            handle = (answer(302, headers={"Location": chain[0][1] + "/hop"}) if chain
                      else answer(200, NODE_BODY))
            server = self.serve(handle, tls=self.context if scheme == "https" else None)
            chain.insert(0, (server, f"{scheme}://127.0.0.1:{server.port}"))
        return chain

    def test_redirects_followed_unless_https_falls_to_http(self):
        env = {"SSL_CERT_FILE": self.cert}
        for schemes in (["https", "https"], ["http", "https"], ["http", "http"]):
            with self.subTest(" -> ".join(schemes)):
                chain = self._chain(schemes)
                self.assertPrints(run(["web01"], dict(env, VARNOK_URL=chain[0][1])), NODE_DOC)
                self.assertEqual([len(server.requests) for server, _ in chain], [1] * len(chain))
        # The hop at `refused` is never requested, nor any after it.
        for schemes, refused in ((["https", "http"], 1), (["https", "https", "http"], 2),
                                 (["https", "http", "https"], 1), (["http", "https", "http"], 2)):
            with self.subTest(" -> ".join(schemes)):
                chain = self._chain(schemes)
                self.assertFails(run(["web01"], dict(env, VARNOK_URL=chain[0][1])),
                                 f"request {chain[0][1]}{NODE_PATH}web01: redirect from https to http refused: "
                                 f"{chain[refused][1]}/hop\n")
                self.assertEqual([len(server.requests) for server, _ in chain],
                                 [1] * refused + [0] * (len(chain) - refused))

    def test_refused_location_shown_as_urls_are(self):
        location = "http://user:secret@127.0.0.1:9/" + "a" * 2000
        redirect = self.serve(answer(302, headers={"Location": location}), tls=self.context)
        result = run(["web01"], {"SSL_CERT_FILE": self.cert, "VARNOK_URL": f"https://127.0.0.1:{redirect.port}"})
        self.assertFailsMatching(result, r"refused: http://user:\*\*\*@127\.0\.0\.1:9/a{900,1024}\.\.\.\n$")
        self.assertNotIn("secret", result.stderr)


if __name__ == "__main__":
    unittest.main()
