"""The 10 s limit of the built program. Each case waits for it, so CTest runs
them one by one as tests of their own, beside the rest."""
import re
import time
import unittest

from harness import NODE_BODY, NODE_PATH, ServerTest, response, run

LIMIT = 10


class TimeLimit(ServerTest):
    def fetch(self, handle, path=""):
        server = self.serve(handle)
        base = server.url() + path
        result = run(["web01"], {"VARNOK_URL": base}, timeout=LIMIT + 15)
        self.assertGreater(result.elapsed, LIMIT - 0.5)
        self.assertLess(result.elapsed, LIMIT + 3)
        return re.escape(base + NODE_PATH + "web01"), result

    def test_headers_too_late(self):
        url, result = self.fetch(lambda request, sock: time.sleep(LIMIT + 5))
        self.assertFailsMatching(result, f"^request {url}: .+\n$")

    def test_body_too_slow(self):
        def drip(request, sock):
            sock.sendall(response(200, headers={"Content-Length": str(len(NODE_BODY))}))
            for byte in NODE_BODY:
                sock.sendall(bytes([byte]))
                time.sleep(0.5)

        url, result = self.fetch(drip)
        self.assertFailsMatching(result, f"^read response from {url}: .+\n$")

    def test_limit_covers_every_redirect(self):
        def handle(request, sock):
            time.sleep(LIMIT * 0.6)
            sock.sendall(response(302, headers={"Location": "/again"}))

        url, result = self.fetch(handle, "/first")
        self.assertFailsMatching(result, f"^request {url}: .+\n$")


if __name__ == "__main__":
    unittest.main()
