"""Proxy choice of the built program, on every request of a redirect chain.
Two proxies of the test's own stand on 127.0.0.1; "node.test" is a name that
only they answer for. The origin server is reached directly as 0.0.0.0,
which Linux connects to the local host but which is no loopback name, so
the loopback exemption does not hide a wrong choice."""
import re
import socket
import unittest

from harness import NODE_BODY, NODE_DOC, NODE_PATH, ServerTest, answer, response, run


def refuse_tunnels(reply):
    """A proxy handler: answers plain requests with `reply`, turns down CONNECT."""
    def handle(request, sock):
        if request.method == "CONNECT":
            sock.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        reply(request, sock)
    return handle


class ProxyChoice(ServerTest):
    def setUp(self):
        super().setUp()
        self.origin = self.serve(answer(200, NODE_BODY))
        self.a = self.serve(refuse_tunnels(answer(200, NODE_BODY)))
        self.b = self.serve(refuse_tunnels(answer(200, NODE_BODY)))

    def used(self):
        """Which of the three saw the request: "A", "B" or "direct"."""
        seen = [name for name, server in [("A", self.a), ("B", self.b), ("direct", self.origin)]
                if server.requests]
        self.assertEqual(len(seen), 1, seen)
        return seen[0]

    def test_plain_http(self):
        a, b = self.a.url(), self.b.url()
        direct = f"http://0.0.0.0:{self.origin.port}"
        rows = [
            ("upper case", {"HTTP_PROXY": a}, "http://node.test", "A"),
            ("lower case", {"http_proxy": a}, "http://node.test", "A"),
            ("upper case wins", {"HTTP_PROXY": a, "http_proxy": b}, "http://node.test", "A"),
            ("empty upper case is unset", {"HTTP_PROXY": "", "http_proxy": b}, "http://node.test", "B"),
            ("https proxy is not for http", {"HTTPS_PROXY": a, "https_proxy": a}, direct, "direct"),
            ("ALL_PROXY is ignored", {"ALL_PROXY": a, "all_proxy": a}, direct, "direct"),
            ("NO_PROXY", {"HTTP_PROXY": a, "NO_PROXY": "0.0.0.0"}, direct, "direct"),
            ("no_proxy", {"HTTP_PROXY": a, "no_proxy": "other.test,0.0.0.0"}, direct, "direct"),
            ("NO_PROXY wins", {"HTTP_PROXY": a, "NO_PROXY": "other.test", "no_proxy": "0.0.0.0"}, direct, "A"),
            ("NO_PROXY star", {"HTTP_PROXY": a, "NO_PROXY": "*"}, direct, "direct"),
            ("NO_PROXY domain", {"HTTP_PROXY": a, "NO_PROXY": "example.test"}, "http://node.test", "A"),
            ("loopback address", {"HTTP_PROXY": a}, self.origin.url(), "direct"),
            ("localhost", {"HTTP_PROXY": a, "http_proxy": a}, self.origin.url("localhost"), "direct"),
        ]
        for name, env, base, expected in rows:
            with self.subTest(name):
                for server in [self.a, self.b, self.origin]:
                    server.requests.clear()
                self.assertPrints(run(["web01"], dict(env, VARNOK_URL=base)), NODE_DOC)
                self.assertEqual(self.used(), expected)
                if expected != "direct":
                    self.assertEqual(self.a.targets() + self.b.targets(), [base + NODE_PATH + "web01"])

    def test_ipv6_loopback_is_never_proxied(self):
        try:
            origin = self.serve(answer(200, NODE_BODY), host="::1")
        except OSError:
            self.skipTest("no IPv6 loopback here")
        env = {"HTTP_PROXY": self.a.url(), "VARNOK_URL": f"http://[::1]:{origin.port}"}
        self.assertPrints(run(["web01"], env), NODE_DOC)
        self.assertEqual(len(origin.requests), 1)
        self.assertEqual(self.a.targets(), [])

    def test_https_goes_through_https_proxy(self):
        env = {"HTTP_PROXY": self.b.url(), "HTTPS_PROXY": self.a.url(), "VARNOK_URL": "https://node.test"}
        result = run(["web01"], env)
        shown = re.escape(f"https://node.test{NODE_PATH}web01")
        self.assertFailsMatching(result, f"^request {shown}: .+\n$")
        self.assertEqual([(r.method, r.target) for r in self.a.requests], [("CONNECT", "node.test:443")])
        self.assertEqual(self.b.requests, [])


class ProxyPasswords(ServerTest):
    """A proxy's password never reaches a message, however libcurl words its
    failure. Every password below holds the word "secret"."""

    def test_password_hidden_in_every_failure(self):
        closed = self.serve(answer(200))
        closed.close()
        refusing = self.serve(answer(407, b"proxy authentication required",
                                     {"Proxy-Authenticate": 'Basic realm="p"'}))
        silent = self.serve(lambda request, sock: None)
        redirecting = self.serve(refuse_tunnels(lambda request, sock: sock.sendall(
            response(302, headers={"Location": "https://secure.test/x"}))))

        def proxy(server, scheme="http", password="psecret"):
            port = server if isinstance(server, int) else server.port
            return f"{scheme}://pu:{password}@127.0.0.1:{port}"

        plain, tls = f"http://node.test{NODE_PATH}web01", f"https://node.test{NODE_PATH}web01"
        rows = [
            ("port out of range", {"HTTP_PROXY": proxy(99999)}, plain),
            ("ftp proxy", {"HTTP_PROXY": proxy(closed, "ftp")}, plain),
            ("unknown proxy scheme", {"HTTP_PROXY": proxy(closed, "bogus")}, plain),
            ("no scheme", {"HTTP_PROXY": f"pu:psecret@127.0.0.1:{closed.port}x"}, plain),
            ("slash in the password", {"HTTP_PROXY": proxy(closed, password="ps/secret")}, plain),
            ("password longer than libcurl's texts", {"HTTP_PROXY": proxy(99999, password="secret" * 50)}, plain),
            ("unreachable", {"HTTP_PROXY": proxy(closed)}, plain),
            ("proxy closes", {"HTTP_PROXY": proxy(silent)}, plain),
            ("https proxy port out of range", {"HTTPS_PROXY": proxy(99999)}, tls),
            ("CONNECT answered 407", {"HTTPS_PROXY": proxy(refusing)}, tls),
            ("CONNECT closed", {"HTTPS_PROXY": proxy(silent)}, tls),
            ("a later hop's proxy", {"HTTP_PROXY": redirecting.url(), "HTTPS_PROXY": proxy(closed, "bogus")}, plain),
        ]
        for name, env, shown in rows:
            with self.subTest(name):
                result = run(["web01"], dict(env, VARNOK_URL=shown.split("/cblr/")[0]))
                self.assertFailsMatching(result, f"^request {re.escape(shown)}: .+\n$")
                self.assertNotIn("secret", result.stderr)

    def test_proxy_texts_are_escaped(self):
        # libcurl quotes a proxy it cannot use; the message stays one line.
        rows = [
            ("line feed", "http://pro\nxy.test:8080"),
            ("escape", "http://proxy.test\x1b[2K:8080"),
            ("carriage return after the password", "http://pu:psecret@proxy.test:80\r"),
        ]
        for name, proxy in rows:
            with self.subTest(name):
                result = run(["web01"], {"HTTP_PROXY": proxy, "VARNOK_URL": "http://node.test"})
                self.assertFailsMatching(result, f"^request {re.escape('http://node.test' + NODE_PATH)}web01: .+\n$")
                self.assertNotRegex(result.stderr[:-1], "[\x00-\x1f\x7f]")
                self.assertNotIn("secret", result.stderr)

    def test_407_answer_to_a_plain_request(self):
        refusing = self.serve(answer(407, b"proxy authentication required\n"))
        env = {"HTTP_PROXY": f"http://pu:psecret@127.0.0.1:{refusing.port}", "VARNOK_URL": "http://node.test"}
        self.assertFails(run(["web01"], env), f'request http://node.test{NODE_PATH}web01 returned HTTP 407: '
                                              '"proxy authentication required"\n')
        # "pu:psecret" in Base64: the password was sent, but not shown
        self.assertEqual(refusing.requests[0].headers["proxy-authorization"], "Basic cHU6cHNlY3JldA==")


class ProxyPerHop(ServerTest):
    """Every request of a redirect chain picks its own proxy."""

    def test_from_loopback_to_proxied_and_back(self):
        final = f"/final{NODE_PATH}web01"
        origin = self.serve(lambda request, sock: sock.sendall(
            response(302, headers={"Location": "http://node.test/middle"}) if request.target == "/start" + NODE_PATH + "web01"
            else response(200, NODE_BODY)))
        proxy = self.serve(refuse_tunnels(lambda request, sock: sock.sendall(
            response(301, headers={"Location": origin.url() + final}))))
        env = {"HTTP_PROXY": proxy.url(), "VARNOK_URL": origin.url() + "/start"}
        self.assertPrints(run(["web01"], env), NODE_DOC)
        self.assertEqual(origin.targets(), ["/start" + NODE_PATH + "web01", final])
        self.assertEqual(proxy.targets(), ["http://node.test/middle"])

    def test_scheme_change_changes_proxy(self):
        plain = self.serve(refuse_tunnels(lambda request, sock: sock.sendall(
            response(302, headers={"Location": "https://secure.test/x"}))))
        tls = self.serve(refuse_tunnels(answer(200, NODE_BODY)))
        env = {"HTTP_PROXY": plain.url(), "HTTPS_PROXY": tls.url(), "VARNOK_URL": "http://node.test"}
        result = run(["web01"], env)
        shown = re.escape(f"http://node.test{NODE_PATH}web01")
        self.assertFailsMatching(result, f"^request {shown}: .+\n$")
        self.assertEqual(plain.targets(), [f"http://node.test{NODE_PATH}web01"])
        self.assertEqual([(r.method, r.target) for r in tls.requests], [("CONNECT", "secure.test:443")])

    def test_no_proxy_applies_to_later_hops(self):
        origin = self.serve(answer(200, NODE_BODY))
        proxy = self.serve(refuse_tunnels(lambda request, sock: sock.sendall(
            response(302, headers={"Location": f"http://0.0.0.0:{origin.port}/x"}))))
        env = {"HTTP_PROXY": proxy.url(), "NO_PROXY": "0.0.0.0", "VARNOK_URL": "http://node.test"}
        self.assertPrints(run(["web01"], env), NODE_DOC)
        self.assertEqual(proxy.targets(), [f"http://node.test{NODE_PATH}web01"])
        self.assertEqual(origin.targets(), ["/x"])


if __name__ == "__main__":
    unittest.main()
