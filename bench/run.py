#!/usr/bin/env python3
"""Benchmarks of varnokc, printed with their ratios against the targets.

  run.py BUILD_DIR [--runs N] [--skip-throughput] [--skip-program] [--smoke]

1. Throughput: BUILD_DIR/bench/throughput (parseCobbler + renderENC in memory
   against libyaml parsing the same document to events), from which the ratio
   to libyaml at 10 MB and the growth from 10 MB to 100 MB.
2. The whole program: a server on 127.0.0.1 serves a typical node, a large
   one and a 100 MB one; varnokc and `curl -s` fetch the same URL alternately
   and each child's wall time, CPU time and peak RSS are taken from wait4.
The machine is noisy, so only ratios taken within one run mean much.
--smoke runs the whole-program part once with a 1 MiB body in place of the
100 MB one, and no throughput: a check that it all still works, not a figure.
"""
import argparse
import http.server
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PREFIX = "/cblr/svc/op/puppet/hostname/"
MIB = 1 << 20
MEASURE = None  # BUILD_DIR/bench/measure

# Targets of the performance issue.
MAX_TIME_RATIO = 1.05       # varnokc / curl, median wall and CPU
MIN_YAML_RATIO = 1.5        # our bytes/s over libyaml's at 10 MB
MAX_GROWTH = 12.0           # time at 100 MB over time at 10 MB
MAX_MEMORY_RATIO = 2.5      # peak RSS over body size at 100 MB


SMOKE = False  # one run at toy sizes: the figures mean nothing


def verdict(ok):
    if SMOKE:
        return "not judged"
    return "met" if ok else "NOT MET"


def throughput(build, out):
    binary = build / "bench" / "throughput"
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run([binary, "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                        f"--benchmark_out={report.name}", "--benchmark_out_format=json"], check=True)
        data = json.load(open(report.name))
    median = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, size = b["run_name"].split("/")
            median[(name, int(size))] = b
    ten, hundred = 10 * MIB, 100 * MIB
    ours = median[("readWrite", ten)]["bytes_per_second"]
    yaml = median[("libyaml", ten)]["bytes_per_second"]
    growth = median[("readWrite", hundred)]["cpu_time"] / median[("readWrite", ten)]["cpu_time"]
    print(file=out)
    print("reading+writing vs libyaml events, medians of 3:", file=out)
    for size in sorted({s for _, s in median}):
        r, y = median[("readWrite", size)], median[("libyaml", size)]
        print(f"  {size:>10} B  readWrite {r['bytes_per_second'] / MIB:8.1f} MiB/s"
              f"  libyaml {y['bytes_per_second'] / MIB:8.1f} MiB/s"
              f"  ratio {r['bytes_per_second'] / y['bytes_per_second']:5.2f}", file=out)
        if ("readWriteScrambled", size) in median:
            u = median[("readWriteScrambled", size)]
            print(f"  {'':>10}    names out of order {u['bytes_per_second'] / MIB:8.1f} MiB/s"
                  f"  ratio {u['bytes_per_second'] / y['bytes_per_second']:5.2f}", file=out)
    print(f"  10 MB throughput over libyaml: {ours / yaml:.2f} (target >= {MIN_YAML_RATIO}):"
          f" {verdict(ours / yaml >= MIN_YAML_RATIO)}", file=out)
    print(f"  time 100 MB / 10 MB: {growth:.2f} (target <= {MAX_GROWTH}): {verdict(growth <= MAX_GROWTH)}",
          file=out)


class Server:
    """Serves the documents from memory; any other name is a 404."""

    def __init__(self, documents):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = self.path[len(PREFIX):] if self.path.startswith(PREFIX) else ""
                body = documents.get(name)
                self.send_response(200 if body is not None else 404)
                body = body if body is not None else b""
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()


def measure(argv, env):
    """Wall seconds, CPU seconds and peak RSS in KiB of one run, taken by the
    small `measure` program so that this process's memory stays out of it."""
    with tempfile.TemporaryFile() as err:
        done = subprocess.run([MEASURE, *argv], env=env, stdout=subprocess.PIPE, stderr=err, check=True)
        wall, cpu, rss, status = done.stdout.split()
        if int(status) != 0:
            err.seek(0)
            sys.exit(f"{argv[0]} failed with status {int(status)}: {err.read().decode(errors='replace')}")
    return float(wall), float(cpu), int(rss)


def compare(varnokc, server, name, runs, out):
    env = dict(os.environ, VARNOK_URL=server.url)
    env.pop("http_proxy", None)
    env.pop("HTTP_PROXY", None)
    programs = {"varnokc": [str(varnokc), name], "curl": ["curl", "-s", f"{server.url}{PREFIX}{name}"]}
    for argv in programs.values():  # warm the page cache and the server
        for _ in range(min(runs, 3)):
            measure(argv, env)
    samples = {p: [] for p in programs}
    for _ in range(runs):
        for p, argv in programs.items():
            samples[p].append(measure(argv, env))
    med = {p: [statistics.median(s[k] for s in samples[p]) for k in range(3)] for p in programs}
    print(f"{name} node, {runs} runs each, medians:", file=out)
    for p in programs:
        wall, cpu, rss = med[p]
        print(f"  {p:8} wall {wall * 1000:7.2f} ms  cpu {cpu * 1000:7.2f} ms  peak RSS {rss / 1024:6.2f} MiB",
              file=out)
    ratios = [med["varnokc"][k] / med["curl"][k] for k in range(3)]
    print(f"  varnokc/curl: wall {ratios[0]:.3f} (<= {MAX_TIME_RATIO}: {verdict(ratios[0] <= MAX_TIME_RATIO)})"
          f"  cpu {ratios[1]:.3f} (<= {MAX_TIME_RATIO}: {verdict(ratios[1] <= MAX_TIME_RATIO)})"
          f"  RSS {ratios[2]:.3f} (<= 1: {verdict(ratios[2] <= 1.0)})", file=out)


def memory(varnokc, server, name, size, out):
    env = dict(os.environ, VARNOK_URL=server.url)
    rss = [measure([str(varnokc), name], env)[2] for _ in range(3)]
    curl = measure(["curl", "-s", f"{server.url}{PREFIX}{name}"], env)[2]
    ratio = max(rss) * 1024 / size
    print(f"{size / MIB:.0f} MiB body: varnokc peak RSS {max(rss) / 1024:.1f} MiB (max of 3),"
          f" {ratio:.2f} x the body (target <= {MAX_MEMORY_RATIO}: {verdict(ratio <= MAX_MEMORY_RATIO)});"
          f" curl -s {curl / 1024:.1f} MiB", file=out)


def program(build, runs, huge, out):
    docgen = build / "bench" / "docgen"
    gen = lambda arg: subprocess.run([docgen, arg], check=True, stdout=subprocess.PIPE).stdout
    documents = {"typical": gen("typical"), "large": gen(str(100 << 10)), "huge": gen(str(huge))}
    server = Server(documents)
    try:
        print(file=out)
        for name in ("typical", "large"):
            compare(build / "varnokc", server, name, runs, out)
        memory(build / "varnokc", server, "huge", len(documents["huge"]), out)
    finally:
        server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--skip-throughput", action="store_true")
    parser.add_argument("--skip-program", action="store_true")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()
    global MEASURE, SMOKE
    MEASURE = args.build / "bench" / "measure"
    SMOKE = args.smoke
    if args.smoke:
        args.runs, args.skip_throughput = 1, True
    print(f"machine: {os.cpu_count()} CPUs, {cpu_model()}; load average {os.getloadavg()[0]:.2f}")
    if not args.skip_throughput:
        throughput(args.build, sys.stdout)
    if not args.skip_program:
        program(args.build, args.runs, MIB if args.smoke else 100 * MIB, sys.stdout)


def cpu_model():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown CPU"


if __name__ == "__main__":
    main()
