"""The 10 s limit of the built program, and a longer one set. Each case waits
for it, so CTest runs them one by one as tests of their own, beside the rest."""
import re
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import NODE_BODY, NODE_DOC, NODE_PATH, ServerTest, answer, drip, redirect_after, run

LIMIT = 10


# libcurl's words when the limit ends a run.
TIMED_OUT = "Operation timed out after \\d+ milliseconds .+"


class TimeLimit(ServerTest):
    # Each server would go on for four times the limit or more; the run's
    # time stays well below, however late a busy machine runs it.
    def fetch(self, handle, path=""):
        server = self.serve(handle)
        base = server.url() + path
        result = run(["web01"], {"VARNOK_URL": base}, timeout=4 * LIMIT)
        self.assertGreater(result.elapsed, LIMIT - 0.5)
        self.assertLess(result.elapsed, 2 * LIMIT)
        return re.escape(base + NODE_PATH + "web01"), result

    def test_headers_too_late(self):
        url, result = self.fetch(lambda request, sock: time.sleep(4 * LIMIT))
        self.assertFailsMatching(result, f"^request {url}: {TIMED_OUT}\n$")

    def test_body_too_slow(self):
        url, result = self.fetch(drip)  # 42 s for the whole body
        self.assertFailsMatching(result, f"^read response from {url}: {TIMED_OUT}\n$")

    def test_limit_covers_every_redirect(self):
        url, result = self.fetch(redirect_after(LIMIT * 0.6), "/first")  # 6 s for each request
        self.assertFailsMatching(result, f"^request {url}: {TIMED_OUT}\n$")

    def test_longer_limit_waits_for_a_slow_server(self):
        # A server that answers in 12 s, as a large one does: the default
        # gives up at 10 s, VARNOK_TIMEOUT=60 waits for it. Both run at once.
        def slow(request, sock):
            time.sleep(LIMIT + 2)
            answer(200, NODE_BODY)(request, sock)

        server = self.serve(slow)
        url = re.escape(server.url() + NODE_PATH + "web01")
        with ThreadPoolExecutor(max_workers=2) as pool:
            default, longer = pool.map(lambda env: run(["web01"], {"VARNOK_URL": server.url(), **env}, timeout=90),
                                       [{}, {"VARNOK_TIMEOUT": "60"}])
        self.assertFailsMatching(default, f"^request {url}: Operation timed out after \\d+ milliseconds .+\n$")
        self.assertGreater(default.elapsed, LIMIT - 0.5)
        self.assertLess(default.elapsed, 2 * LIMIT)
        self.assertPrints(longer, NODE_DOC)
        self.assertGreater(longer.elapsed, LIMIT + 2)


if __name__ == "__main__":
    unittest.main()
