"""The command line, VARNOK_URL, the request path and the output of the
built program."""
import os
import re
import subprocess
import unittest

from harness import NODE_BODY, NODE_DOC, NODE_PATH, PROGRAM, ServerTest, answer, run

EMPTY_DOC = "classes: []\nparameters:\n  enc_role: []\n"


class CommandLine(ServerTest):
    def setUp(self):
        super().setUp()
        self.server = self.serve(answer(200, NODE_BODY))
        self.env = {"VARNOK_URL": self.server.url()}

    def test_version(self):
        for arg in ["-v", "--version"]:
            with self.subTest(arg):
                self.assertPrints(run([arg], self.env), "varnokc 0.2.0\n")
        self.assertEqual(self.server.targets(), [])

    def test_usage(self):
        rows = {
            "no argument": [],
            "two arguments": ["web01", "web02"],
            "version and more": ["-v", "web01"],
            "more and version": ["web01", "--version"],
            "empty and more": ["", ""],
        }
        for name, args in rows.items():
            with self.subTest(name):
                result = subprocess.run(["varnokc-alias", *args], executable=PROGRAM,
                                        env=self.env, capture_output=True, timeout=30, check=False)
                self.assertEqual(result.stderr, b"usage: varnokc-alias <certname>\n")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
        self.assertEqual(self.server.targets(), [])

    def test_usage_shows_the_program_path_escaped(self):
        rows = [
            ("line feed", "/opt/x\nforged: y", "/opt/x\\nforged: y"),
            ("escape", "/opt/\x1b[2Kx", "/opt/\\x1b[2Kx"),
            ("long", "/" + "p" * 100_000, "/" + "p" * 1023 + "..."),
        ]
        for name, program, shown in rows:
            with self.subTest(name):
                result = subprocess.run([program.encode()], executable=PROGRAM, env=self.env,
                                        capture_output=True, timeout=30, check=False)
                self.assertEqual(result.stderr.decode(), f"usage: {shown} <certname>\n")
                self.assertEqual(result.returncode, 1)

    def test_typical_run(self):
        self.assertPrints(run(["web01"], self.env), NODE_DOC)
        self.assertEqual(self.server.targets(), [NODE_PATH + "web01"])

    def test_dash_names_are_certificate_names(self):
        for name in ["-V", "-version", "--v", "-"]:
            with self.subTest(name):
                self.assertPrints(run([name], self.env), NODE_DOC)
        self.assertEqual(self.server.targets(), [NODE_PATH + n for n in ["-V", "-version", "--v", "-"]])


class BaseURL(ServerTest):
    def setUp(self):
        super().setUp()
        self.server = self.serve(answer(404, b"gone"))

    def test_trailing_slashes_and_paths(self):
        url = self.server.url()
        rows = [
            ("one slash", url + "/", NODE_PATH + "web01"),
            ("several slashes", url + "///", NODE_PATH + "web01"),
            ("path", url + "/api/v2", "/api/v2" + NODE_PATH + "web01"),
            ("path and slashes", url + "/api//", "/api" + NODE_PATH + "web01"),
        ]
        for name, base, path in rows:
            with self.subTest(name):
                result = run(["web01"], {"VARNOK_URL": base})
                self.assertFails(result, f"request {url}{path} returned HTTP 404: \"gone\"\n")
                self.assertEqual(self.server.targets()[-1], path)

    def test_password_is_hidden_but_sent(self):
        base = f"http://puppet:s3cr%40t@127.0.0.1:{self.server.port}"
        result = run(["web01"], {"VARNOK_URL": base})
        shown = f"http://puppet:***@127.0.0.1:{self.server.port}{NODE_PATH}web01"
        self.assertFails(result, f"request {shown} returned HTTP 404: \"gone\"\n")
        # "puppet:s3cr@t" in Base64
        self.assertEqual(self.server.requests[0].headers["authorization"], "Basic cHVwcGV0OnMzY3JAdA==")

    def test_password_is_hidden_in_request_errors(self):
        self.server.close()
        base = f"http://puppet:hunter2@127.0.0.1:{self.server.port}/"
        result = run(["web01"], {"VARNOK_URL": base})
        shown = re.escape(f"http://puppet:***@127.0.0.1:{self.server.port}{NODE_PATH}web01")
        self.assertFailsMatching(result, f"^request {shown}: .+\n$")
        self.assertNotIn("hunter2", result.stderr)

    def test_password_is_hidden_in_loose_url_forms(self):
        port = self.server.port
        rows = [
            ("one slash", f"http:/puppet:hunter2@127.0.0.1:{port}", f"http:/puppet:***@127.0.0.1:{port}"),
            ("three slashes", f"http:///puppet:hunter2@127.0.0.1:{port}", f"http:///puppet:***@127.0.0.1:{port}"),
            ("no scheme", f"//puppet:hunter2@127.0.0.1:{port}", f"//puppet:***@127.0.0.1:{port}"),
            ("slash in password", f"http://puppet:hun/ter2@127.0.0.1:{port}", f"http://puppet:***@127.0.0.1:{port}"),
            ("hash in password", f"http://puppet:hun#ter2@127.0.0.1:{port}", f"http://puppet:***@127.0.0.1:{port}"),
        ]
        for name, base, shown in rows:
            with self.subTest(name):
                result = run(["web01"], {"VARNOK_URL": base})
                self.assertNotIn("ter2", result.stderr)
                self.assertIn(f"request {shown}{NODE_PATH}web01", result.stderr)
                self.assertEqual(result.status, 1)

    def test_at_sign_in_the_path_is_shown(self):
        base = f"{self.server.url()}/s404/a@b"
        result = run(["web01"], {"VARNOK_URL": base})
        self.assertFails(result, f'request {base}{NODE_PATH}web01 returned HTTP 404: "gone"\n')
        self.assertEqual(self.server.targets(), [f"/s404/a@b{NODE_PATH}web01"])

    def test_base_url_needs_scheme_host_and_path_alone(self):
        # Refused before any request: a query or fragment would swallow the
        # node path, and without a host the node path would name one.
        url = self.server.url()
        rows = [
            ("fragment", f"{url}/s#frag", f"{url}/s#frag"),
            ("query", f"{url}/ok?x=1", f"{url}/ok?x=1"),
            ("empty query", f"{url}/?", f"{url}/?"),
            ("number sign in the password", f"http://u:p#w@127.0.0.1:{self.server.port}",
             f"http://u:***@127.0.0.1:{self.server.port}"),
            ("scheme and slashes only", "http://", "http:"),
            ("scheme only", "https:", "https:"),
            ("three slashes", "http:///", "http:"),
            ("port without host", "http://:80/x", "http://:80/x"),
            ("user without host", "http://u:secret@/x", "http://u:***@/x"),
            # White space and controls, as a careless edit leaves them: shown
            # escaped, so the message stays one line.
            ("final carriage return", f"{url}\r", f"{url}\\r"),
            ("line feed", f"{url}/a\nb", f"{url}/a\\nb"),
            ("escape", f"{url}/\x1b[31m", f"{url}/\\x1b[31m"),
            ("leading tab", f"\t{url}", f"\\t{url}"),
            ("blank", f"{url}/a b", f"{url}/a b"),
            ("no-break space", f"{url}/a\u00a0", f"{url}/a\\u00a0"),
            ("line feed in the password", f"http://u:sec\nret@127.0.0.1:{self.server.port}",
             f"http://u:***@127.0.0.1:{self.server.port}"),
        ]
        for name, base, shown in rows:
            with self.subTest(name):
                result = run(["web01"], {"VARNOK_URL": base})
                self.assertFails(result, f"request {shown}{NODE_PATH}web01: "
                                         "VARNOK_URL must be a scheme, a host and an optional path\n")
        self.assertEqual(self.server.targets(), [])

    def test_unusable_base_urls(self):
        port = self.server.port
        rows = [
            ("no scheme", f"127.0.0.1:{port}"),
            ("host name without scheme", f"localhost:{port}/x"),
            ("slashes only", "///"),
            ("file", "file:///etc"),
            ("ftp", f"ftp://127.0.0.1:{port}"),
            ("unknown scheme", f"cobbler://127.0.0.1:{port}"),
        ]
        for name, base in rows:
            with self.subTest(name):
                shown = re.escape(base.rstrip("/") + NODE_PATH + "web01")
                self.assertFailsMatching(run(["web01"], {"VARNOK_URL": base}), f"^request {shown}: .+\n$")
        self.assertEqual(self.server.targets(), [])

    def test_certificate_name_is_one_path_segment(self):
        url = self.server.url()
        rows = [
            ("host name", "web01.example.com", "web01.example.com"),
            ("slash", "a/b", "a%2Fb"),
            ("question mark", "a?b=c", "a%3Fb%3Dc"),
            ("number sign", "a#b", "a%23b"),
            ("percent", "100%", "100%25"),
            ("percent escape", "%2e%2e", "%252e%252e"),
            ("blank", "a b", "a%20b"),
            ("dot", ".", "."),
            ("dot dot", "..", ".."),
            ("unreserved", "A-z_0.9~", "A-z_0.9~"),
            ("non-ASCII", "n\u00f6de", "n%C3%B6de"),
            ("empty", "", ""),
        ]
        for name, cert, encoded in rows:
            with self.subTest(name):
                result = run([cert], {"VARNOK_URL": url})
                self.assertFails(result, f"request {url}{NODE_PATH}{encoded} returned HTTP 404: \"gone\"\n")
                self.assertEqual(self.server.targets()[-1], NODE_PATH + encoded)


class DefaultBaseURL(ServerTest):
    """Unset or empty VARNOK_URL: the built-in default. Its name does not
    resolve here, so the test's own proxy stands in for the network."""

    def test_unset_and_empty_mean_the_default(self):
        proxy = self.serve(answer(200, NODE_BODY))
        for name, env in [("unset", {}), ("empty", {"VARNOK_URL": ""})]:
            with self.subTest(name):
                env["HTTP_PROXY"] = proxy.url()
                self.assertPrints(run(["web01"], env), NODE_DOC)
        first, second = proxy.targets()
        self.assertEqual(first, second)
        self.assertRegex(first, r"^http://[a-z0-9.-]+\.[a-z0-9-]+" + re.escape(NODE_PATH) + "web01$")

    def test_unset_without_network_fails_as_a_request(self):
        proxy = self.serve(lambda request, sock: None)  # closes without a word
        result = run(["web01"], {"HTTP_PROXY": proxy.url()})
        self.assertFailsMatching(result, r"^request http://[a-z0-9.-]+" + re.escape(NODE_PATH) + "web01: .+\n$")


class Reader(ServerTest):
    def test_reader_errors_name_the_certificate(self):
        rows = [
            ("plain name", "web01", b"---\n", 'parse ENC for "web01": unexpected line: "---"\n'),
            ("name with quotes and tab", 'a"b\tc', b"name: x\n",
             'parse ENC for "a\\"b\\tc": unexpected top-level key "name"\n'),
            ("name with slash", "a/b", b"---\n", 'parse ENC for "a/b": unexpected line: "---"\n'),
        ]
        for name, cert, body, stderr in rows:
            with self.subTest(name):
                server = self.serve(answer(200, body))
                self.assertFails(run([cert], {"VARNOK_URL": server.url()}), stderr)

    def test_empty_answer_is_an_empty_node(self):
        server = self.serve(answer(204))
        self.assertPrints(run(["web01"], {"VARNOK_URL": server.url()}), EMPTY_DOC)


class WriteFailure(ServerTest):
    """A document that cannot be written is an error, never a silent exit."""

    def setUp(self):
        super().setUp()
        self.env = {"VARNOK_URL": self.serve(answer(200, NODE_BODY)).url()}

    def check(self, stdout, stderr, preexec=None):
        for name, arg in [("version", "-v"), ("document", "web01")]:
            with self.subTest(name):
                result = run([arg], self.env, stdout=stdout, preexec=preexec)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(result.status, 1)

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            self.check(full, "write /dev/stdout: no space left on device\n")

    def test_closed_stdout(self):
        self.check(None, "write /dev/stdout: bad file descriptor\n", preexec=lambda: os.close(1))

    def test_reader_gone(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            self.check(write_end, "write /dev/stdout: broken pipe\n")
        finally:
            os.close(write_end)


class DataSetting(ServerTest):
    """VARNOK_DATA chooses the reading; a wrong value costs no request."""

    BODY = b"classes:\n  ntp:\n    servers: [a, b]\nparameters:\n  port: 8080\n  on: yes\n"

    def setUp(self):
        super().setUp()
        self.server = self.serve(answer(200, self.BODY))

    def test_text_reading_by_default(self):
        # The class keeps no parameters and every value is a text.
        flat = "classes:\n- ntp\nparameters:\n  enc_role:\n  - ntp\n  'on': 'yes'\n  port: '8080'\n"
        for value in [None, "", "text"]:
            with self.subTest(value):
                env = {"VARNOK_URL": self.server.url()}
                if value is not None:
                    env["VARNOK_DATA"] = value
                self.assertPrints(run(["web01"], env), flat)

    def test_yaml_reading(self):
        result = run(["web01"], {"VARNOK_URL": self.server.url(), "VARNOK_DATA": "yaml"})
        self.assertPrints(result, "classes:\n  ntp:\n    servers:\n    - a\n    - b\nparameters:\n  enc_role:\n"
                                  "  - ntp\n  'on': true\n  port: 8080\n")

    def test_other_values_refused_before_any_request(self):
        for value in ["YAML", "json", " yaml", "yaml\n\x1b"]:
            with self.subTest(value):
                result = run(["web01"], {"VARNOK_URL": self.server.url(), "VARNOK_DATA": value})
                shown = value.replace("\n", "\\n").replace("\x1b", "\\x1b")
                self.assertFails(result, f'VARNOK_DATA must be "text" or "yaml": "{shown}"\n')
        self.assertEqual(self.server.targets(), [])

    def test_yaml_refusal_names_the_node(self):
        server = self.serve(answer(200, b"parameters: {a: !!binary aGk=}\n"))
        result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_DATA": "yaml"})
        self.assertFails(result, 'parse ENC for "web01": unsupported tag "!!binary" at line 1, column 17\n')

    def test_yaml_document_past_puppet_servers_limit_refused(self):
        # Each text fits; together they pass what Puppet Server reads.
        body = "parameters:\n" + "".join(f"  p{i}: {'x' * 1000}\n" for i in range(3200))
        server = self.serve(answer(200, body.encode()))
        result = run(["web01"], {"VARNOK_URL": server.url(), "VARNOK_DATA": "yaml"})
        self.assertFailsMatching(result, r'parse ENC for "web01": the document would be longer than the 3145728 '
                                         r'characters that Puppet Server reads \(line \d+\)\n')


class TimeoutAndEnvironmentSettings(ServerTest):
    """VARNOK_TIMEOUT and VARNOK_ENVIRONMENT: unset, empty or a default value
    change nothing, and a wrong value costs no request."""

    def setUp(self):
        super().setUp()
        self.server = self.serve(answer(200, NODE_BODY))

    def test_accepted_values(self):
        rows = [
            ("timeout empty", {"VARNOK_TIMEOUT": ""}),
            ("timeout 1", {"VARNOK_TIMEOUT": "1"}),
            ("timeout 600", {"VARNOK_TIMEOUT": "600"}),
            ("timeout with a leading zero", {"VARNOK_TIMEOUT": "015"}),
            ("environment empty", {"VARNOK_ENVIRONMENT": ""}),
            ("environment server", {"VARNOK_ENVIRONMENT": "server"}),
        ]
        for name, env in rows:
            with self.subTest(name):
                self.assertPrints(run(["web01"], {"VARNOK_URL": self.server.url(), **env}), NODE_DOC)

    def test_other_values_refused_before_any_request(self):
        timeout = "VARNOK_TIMEOUT must be a whole number of seconds from 1 to 600: "
        environment = 'VARNOK_ENVIRONMENT must be "server" or "agent": '
        rows = [
            ("timeout 0", {"VARNOK_TIMEOUT": "0"}, timeout + '"0"'),
            ("timeout 601", {"VARNOK_TIMEOUT": "601"}, timeout + '"601"'),
            ("timeout past 64 bits", {"VARNOK_TIMEOUT": "18446744073709551626"}, timeout + '"18446744073709551626"'),
            ("timeout negative", {"VARNOK_TIMEOUT": "-1"}, timeout + '"-1"'),
            ("timeout fraction", {"VARNOK_TIMEOUT": "2.5"}, timeout + '"2.5"'),
            ("timeout with a unit", {"VARNOK_TIMEOUT": "60s"}, timeout + '"60s"'),
            ("timeout with a final line feed", {"VARNOK_TIMEOUT": "60\n"}, timeout + '"60\\n"'),
            ("timeout blank", {"VARNOK_TIMEOUT": " "}, timeout + '" "'),
            ("environment capitalised", {"VARNOK_ENVIRONMENT": "Agent"}, environment + '"Agent"'),
            ("environment named", {"VARNOK_ENVIRONMENT": "production"}, environment + '"production"'),
            ("environment with an escape", {"VARNOK_ENVIRONMENT": "agent\x1b"}, environment + '"agent\\x1b"'),
        ]
        for name, env, message in rows:
            with self.subTest(name):
                self.assertFails(run(["web01"], {"VARNOK_URL": self.server.url(), **env}), message + "\n")
        self.assertEqual(self.server.targets(), [])

    def test_agent_environment_leaves_only_enc_env(self):
        # The same node in both readings; only the environment line goes.
        head = b"classes:\n- base\nparameters:\n  site: ams1\n"
        rows = [
            ("production", head + b"environment: production\n", "  enc_env: production\n"),
            ("testing", head + b"environment: testing\n", "  enc_env: testing\n"),
            ("empty", head + b"environment: ''\n", "  enc_env: ''\n"),
            ("none", head, ""),
        ]
        for name, body, enc_env in rows:
            server = self.serve(answer(200, body))
            for data in ["text", "yaml"]:
                with self.subTest(name, reading=data):
                    env = {"VARNOK_URL": server.url(), "VARNOK_DATA": data}
                    agent = run(["web01"], {**env, "VARNOK_ENVIRONMENT": "agent"})
                    self.assertPrints(agent, "classes:\n- base\nparameters:\n" + enc_env +
                                      "  enc_role:\n  - base\n  site: ams1\n")
                    # The server's rule: the same document, but for its line.
                    server_rule = run(["web01"], env).stdout.decode()
                    self.assertEqual(re.sub(r"(?m)^environment: .*\n", "", server_rule), agent.stdout.decode())
                    self.assertEqual(server_rule != agent.stdout.decode(), name == "production")


if __name__ == "__main__":
    unittest.main()
