"""The built program as Puppet's external node classifier: `puppet node find`
with the exec terminus runs it against a server on 127.0.0.1, and the node
that Puppet reports must carry the classes, environment and parameters as
the same Strings. Puppet takes seconds to start, so all nodes are looked up
at once, one invocation each, and the tests only read the results."""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("VARNOKC", "")
PUPPET = shutil.which("puppet")
NODE_PATH = "/cblr/svc/op/puppet/hostname/"

# Texts that Puppet's YAML reader takes for booleans, numbers, times, dates or
# symbols when they stand plain, then texts it reads back correctly plain.
MISREAD = ["YeS", "TRue", "oFF", "nULL", "0x1F", "0b101", "1_000", "1,000", "1.0e+5", ".inf", ".NaN", "+.inf",
           "12:30", "1:2:3", "-1:30", "1:2:3.5", ":a", "::ntp", "2024-01-02", "2024-01-02 10:00:00", "1__0",
           "1_", "1,", "ye\u017f", "o\ufb00"]
KEPT_PLAIN = ["y", "n", "nil", "1e5", "0o17", "~a", "=x", "$x", "a:b", "x:/y", "1.2.3"]
TEXTS = MISREAD + KEPT_PLAIN


def _misread_body():
    lines = ["classes:", "- base", "- '::ntp'", "environment: production", "parameters:"]
    lines += [f"  p{i:02d}: '{text}'" for i, text in enumerate(TEXTS)]
    return ("\n".join(lines) + "\n").encode()


# Certificate name -> (status, body) the classification server answers with.
ANSWERS = {
    "web01": (200, b"classes:\n- base\n- ntp\nparameters:\n  site: 'ams1'\n  role: web\n"
                   b"environment: production\n"),
    "bare": (200, b""),
    "lab": (200, b"environment: testing\nparameters:\n  ntp_server: pool\n"),
    "shop": (200, b"classes:\n- base\n- role::web\nenvironment: production\nparameters:\n  port: 8080\n"
                  b"  datacenter: fra1\n  enc_role: legacy\n"),
    "misread": (200, _misread_body()),
    "broken": (500, b"internal error"),
}


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the name http.server calls)
        name = self.path[len(NODE_PATH):] if self.path.startswith(NODE_PATH) else ""
        status, body = ANSWERS.get(name, (404, b"no such node"))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class PuppetReadsTheDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not PUPPET:
            raise RuntimeError("needs VARNOKC and puppet (make deps installs puppet)")
        cls.scratch = tempfile.mkdtemp(prefix="varnokc-puppet-")
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cls.scratch, "LANG": "C.UTF-8",
               "VARNOK_URL": f"http://127.0.0.1:{cls.server.server_address[1]}"}
        started = time.monotonic()
        runs = {}
        for name in ANSWERS:
            base = os.path.join(cls.scratch, name)
            dirs = {d: os.path.join(base, d) for d in ("conf", "code", "var")}
            for d in dirs.values():
                os.makedirs(d)
            command = [PUPPET, "node", "find", name, "--confdir", dirs["conf"], "--codedir", dirs["code"],
                       "--vardir", dirs["var"], "--logdir", os.path.join(dirs["var"], "log"),
                       "--rundir", os.path.join(dirs["var"], "run"), "--terminus", "exec",
                       "--external_nodes", PROGRAM, "--facts_terminus", "memory", "--render-as", "json",
                       "--color", "false"]
            runs[name] = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        cls.results = {}
        for name, proc in runs.items():
            out, err = proc.communicate(timeout=240)
            cls.results[name] = (proc.returncode, out.decode(), err.decode())
        print(f"{len(ANSWERS)} puppet invocations took {time.monotonic() - started:.1f} s", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def node(self, name):
        status, out, err = self.results[name]
        self.assertEqual(status, 0, err)
        return json.loads(out)

    def assertNode(self, name, classes, environment, parameters):
        node = self.node(name)
        self.assertEqual(node["name"], name)
        self.assertEqual(node.get("classes", []), classes)
        self.assertEqual(node["environment"], environment)
        self.assertEqual(node["parameters"], parameters)

    def test_typical_run(self):
        self.assertNode("web01", ["base", "ntp"], "production",
                        {"enc_env": "production", "enc_role": ["base", "ntp"], "role": "web", "site": "ams1"})

    def test_empty_node(self):
        # No environment line: Puppet falls back to its own default.
        self.assertNode("bare", [], "production", {"enc_role": []})

    def test_testing_environment_left_to_puppet(self):
        self.assertNode("lab", [], "production", {"enc_env": "testing", "enc_role": [], "ntp_server": "pool"})

    def test_enc_role_replaced_and_number_kept_a_string(self):
        self.assertNode("shop", ["base", "role::web"], "production",
                        {"datacenter": "fra1", "enc_env": "production", "enc_role": ["base", "role::web"],
                         "port": "8080"})

    def test_misread_texts_arrive_as_the_same_strings(self):
        want = {f"p{i:02d}": text for i, text in enumerate(TEXTS)}
        want.update({"enc_env": "production", "enc_role": ["base", "::ntp"]})
        self.assertNode("misread", ["base", "::ntp"], "production", want)

    def test_server_error_is_node_not_found(self):
        status, out, err = self.results["broken"]
        self.assertNotEqual(status, 0)
        self.assertEqual(out, "")
        self.assertIn("Failed to find broken via exec", err)
        self.assertIn("returned 1", err)


if __name__ == "__main__":
    unittest.main()
