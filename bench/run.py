#!/usr/bin/env python3
"""The whole program against `curl -s`, side by side, judged against targets.

  run.py BUILD_DIR [--runs N] [--smoke] [--parts time,yaml,cache,memory]

A server on 127.0.0.1 serves answers of 1 KiB, 100 KiB, 2762 KiB (the
largest, in KiB, whose document Puppet Server still reads) and 63 MiB
(BUILD_DIR/bench/docgen), each twice: with the parameter names in byte
order, as PyYAML dumps them, and the same lines shuffled. At each size
varnokc on either answer and `curl -s` fetch in turn, the order swapped
every round; BUILD_DIR/bench/measure takes each child's wall time, CPU time
(user + system) and peak RSS. Medians per program and size. N rounds
(default 100) up to 4 MiB, fewer above so that each size costs about the
same. At 63 MiB varnokc reads the answer, builds the document and refuses
it as longer than Puppet Server reads: that row times the refusal.

A second table sets the yaml reading (VARNOK_DATA=yaml) beside the default
reading and curl, on the same bodies up to 2762 KiB (see yaml_reading).

A third sets runs with VARNOK_CACHE beside runs without it, at 1 KiB: with
the stored document unchanged (most runs) and with one that changes every
run, so that each run writes, flushes and renames (see cache_cost).

Last, memory: answers shaped to cost the reader the most for their size, up
to the 64 MiB cap (MEMORY_SHAPES), each fetched by varnokc in either reading
and by `curl -s`; varnokc's peak RSS is judged against curl's plus 2 times
the body plus 128 MiB, and its wall time is shown beside curl's.

Prints markdown tables to paste into bench/RESULTS.md. --smoke: one round
at toy sizes, nothing judged: a check that the benchmark still works.
--parts: only these of the four tables, to keep a run short while trying
things.
"""
import argparse
import http.server
import itertools
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import threading

PREFIX = "/cblr/svc/op/puppet/hostname/"
KIB, MIB = 1 << 10, 1 << 20

# Node name served (and label), body bytes, body bytes in a smoke run.
# docgen's document outgrows its answer (enc_role repeats the classes):
# LARGEST is the largest answer, in KiB, whose document both readings print;
# a KiB more and the yaml reading's is past Puppet Server's 3,145,728
# characters, 9 more and the default reading's. REFUSED's document is longer
# than that even in a smoke run.
LARGEST, REFUSED = "2762KiB", "63MiB"
SIZES = [("1KiB", KIB, KIB), ("100KiB", 100 * KIB, 4 * KIB), (LARGEST, 2762 * KIB, 16 * KIB),
         (REFUSED, 63 * MIB, 4 * MIB)]
TOO_LONG = "Puppet Server reads"  # in the refusal's message
# varnokc over curl, wall and CPU time, by order and size.
MAX_TIME_RATIO = {"sorted": {"1KiB": 1.05, "100KiB": 1.10, LARGEST: 5},
                  "shuffled": {"1KiB": 1.05, "100KiB": 1.15, LARGEST: 5}}
MAX_RSS_BODIES = 4  # at LARGEST: RSS at most curl's plus this many bodies
# The answers' parameter names: in byte order, and the same lines shuffled,
# served under the size's name with this suffix.
ORDERS = {"sorted": "", "shuffled": "-shuffled"}

SMOKE = False

# Memory: answer shapes by how many bytes they may fill; the cap itself in a
# full run. Peak RSS at most curl's plus these many bodies plus the margin.
CAP = 64 * MIB
MEMORY_ROUNDS = 2  # the larger peak of these counts
MAX_RSS_BODY, RSS_MARGIN = 2, 128 * MIB
READINGS = ["text", "yaml"]


def short_names():
    """Distinct names of four letters or digits, not in byte order."""
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    return ("".join(t) for t in itertools.product(chars, repeat=4))


def million_parameters(size):
    count = 1_000_000 if size == CAP else size // 21
    names = [f"p{i:07d}" for i in range(count)]
    random.Random(4).shuffle(names)
    return ("parameters:\n" + "".join(f"  {n}: v{n[1:]}\n" for n in names)).encode()


def million_nested_parameters(size):
    count = 1_000_000 if size == CAP else size // 22
    names = [f"p{i:07d}" for i in range(count)]
    random.Random(4).shuffle(names)
    return ("parameters:\n  top:\n" + "".join(f"    {n}: v{n[1:]}\n" for n in names)).encode()


MEMORY_SHAPES = [
    ("64 MiB of line feeds", lambda size: b"\n" * size),
    ("a class item (`-`) per line", lambda size: b"classes:\n" + b"-\n" * ((size - 9) // 2)),
    ("a flow list of 33 million items", lambda size: b"classes: [" + b"a," * ((size - 12) // 2) + b"]\n"),
    ("a flow list of numbers, quoted in the document",
     lambda size: b"classes: [" + b"1," * min(32_000_000, (size - 12) // 2) + b"]\n"),
    ("a million parameters, shuffled", million_parameters),
    ("a million nested parameters, shuffled", million_nested_parameters),
    ("one name given over and over", lambda size: b"parameters:\n" + b" a:\n" * ((size - 12) // 4)),
    ("short distinct names, not in order",
     lambda size: b"parameters:\n" + "".join(f" {n}:\n" for n in itertools.islice(short_names(), (size - 12) // 7)).encode()),
    ("one block text", lambda size: b"parameters:\n  motd: |\n" + b"    x\n" * ((size - 24) // 6)),
    ("one quoted text folded over every line",
     lambda size: b"parameters:\n  a: 'x\n" + b"    y\n" * ((size - 30) // 6) + b"    '\n"),
]


def verdict(ok):
    if SMOKE:
        return "not judged"
    return "met" if ok else "**NOT MET**"


class Server:
    """Serves the documents from memory; any other name is a 404."""

    def __init__(self, documents):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = self.path[len(PREFIX):] if self.path.startswith(PREFIX) else ""
                body = documents.get(name)
                if callable(body):
                    body = body()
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


class Run:
    def __init__(self, wall, cpu, rss, status, stderr):
        self.wall, self.cpu, self.rss, self.status, self.stderr = wall, cpu, rss, status, stderr


def measure(tool, argv, env):
    """One run through `measure`, so that this process's memory stays out of
    the child's peak RSS (a child's starts from its parent's)."""
    with tempfile.TemporaryFile() as err:
        done = subprocess.run([tool, *argv], env=env, stdout=subprocess.PIPE, stderr=err, check=True)
        err.seek(0)
        wall, cpu, rss, status = done.stdout.split()
        return Run(float(wall), float(cpu), int(rss) * KIB, int(status), err.read().decode(errors="replace"))


class Result:
    """Medians of one program at one size; seconds and bytes."""

    def __init__(self, runs):
        self.n = len(runs)
        self.wall = statistics.median(r.wall for r in runs)
        self.cpu = statistics.median(r.cpu for r in runs)
        self.rss = statistics.median(r.rss for r in runs)
        self.status = sorted({r.status for r in runs})
        self.stderr = next((r.stderr for r in runs if r.status != 0), "")


def rounds_at(size, runs):
    return max(5, min(runs, runs * 4 * MIB // size))


def compare(tool, programs, env, rounds, envs=None):
    """envs: an environment of its own for some of the programs."""
    envs = envs or {}
    for p, argv in programs.items():  # warm the page cache and the server
        for _ in range(min(rounds, 2)):
            measure(tool, argv, envs.get(p, env))
    runs = {p: [] for p in programs}
    order = list(programs)
    for _ in range(rounds):
        for p in order:
            runs[p].append(measure(tool, programs[p], envs.get(p, env)))
        order.reverse()
    return {p: Result(r) for p, r in runs.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--parts", default="time,yaml,cache,memory")
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    global SMOKE
    SMOKE = args.smoke
    runs = 1 if SMOKE else args.runs
    tool = str(args.build / "bench" / "measure")
    varnokc = str(args.build / "varnokc")

    documents = {}
    for name, size, smoke_size in SIZES:
        bytes_ = smoke_size if SMOKE else size
        for order, suffix in ORDERS.items():
            documents[name + suffix] = subprocess.run(
                [args.build / "bench" / "docgen", str(bytes_), *([order] if suffix else [])], check=True,
                stdout=subprocess.PIPE).stdout
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    server = Server(documents)
    env["VARNOK_URL"] = server.url
    results = {}
    try:
        if "time" in parts:
            for name, size, _ in SIZES:
                # Both answers hold the same bytes; curl fetches the sorted one.
                programs = {order: [varnokc, name + suffix] for order, suffix in ORDERS.items()}
                programs["curl"] = ["curl", "-s", f"{server.url}{PREFIX}{name}"]
                rounds = rounds_at(size, runs) if not SMOKE else 1
                results[name] = compare(tool, programs, env, rounds)
                print(f"{name}: {rounds} rounds done", file=sys.stderr, flush=True)
        if "yaml" in parts:
            yaml_results = yaml_reading(tool, varnokc, server.url, env, runs)
        if "cache" in parts:
            cache_results = cache_cost(tool, varnokc, server.url, env, runs, documents)
    finally:
        server.close()

    if "memory" in parts:
        memory = measure_memory(tool, varnokc, env)

    # Every run prints its document, but varnokc's at REFUSED, which it refuses.
    failed = [(n, p, r) for n, res in results.items() for p, r in res.items()
              if not (r.status == [0] if p == "curl" or n != REFUSED else refused(r))]
    for name, program, r in failed:
        print(f"{program} at {name}: exit status {r.status}: {r.stderr.strip()[:300]}", file=sys.stderr)
    if failed:
        sys.exit("a run failed or ended otherwise than expected; no figures")

    if "time" in parts:
        report(results, documents)
    if "yaml" in parts:
        report_yaml(yaml_results, documents)
    if "cache" in parts:
        report_cache(cache_results)
    if "memory" in parts:
        report_memory(memory)


def refused(r):
    """Every run of `r` refused its document as longer than Puppet Server reads."""
    return r.status == [1] and TOO_LONG in r.stderr


def measure_memory(tool, varnokc, env):
    """Each shape served alone, so that only one is held at a time."""
    rows = []
    size = CAP if not SMOKE else 64 * KIB
    for label, make in MEMORY_SHAPES:
        body = make(size)
        assert len(body) <= CAP
        server = Server({"shape": body})
        shape_env = {k: v for k, v in env.items() if k != "VARNOK_DATA"}
        shape_env["VARNOK_URL"] = server.url
        rounds = 1 if SMOKE else MEMORY_ROUNDS
        try:
            curl = [measure(tool, ["curl", "-s", f"{server.url}{PREFIX}shape"], shape_env) for _ in range(rounds)]
            readings = {}
            for reading in READINGS:
                runs = [measure(tool, [varnokc, "shape"], dict(shape_env, VARNOK_DATA=reading))
                        for _ in range(rounds)]
                outcome = Result(runs)
                # At toy sizes a shape may be refused for what it holds
                # (`-` is an empty class item to the yaml reading) before
                # its length would be.
                other_refusal = SMOKE and outcome.status == [1] and "parse ENC for" in outcome.stderr
                if outcome.status != [0] and not refused(outcome) and not other_refusal:
                    sys.exit(f"varnokc ({reading}) at the memory shape {label}: exit status {outcome.status}:"
                             f" {outcome.stderr.strip()[:300]}")
                readings[reading] = ("written" if outcome.status == [0] else "refused",
                                     max(r.rss for r in runs), outcome.wall)
        finally:
            server.close()
        rows.append((label, len(body), readings, max(r.rss for r in curl), statistics.median(r.wall for r in curl)))
        print(f"memory: {label} done", file=sys.stderr, flush=True)
    return rows


def report_memory(rows):
    mib = lambda n: f"{n / MIB:.1f}"
    print()
    print(f"| Answer | body MiB | reading | document | varnokc peak RSS MiB | varnokc wall s"
          f" | curl -s peak RSS MiB | curl -s wall s"
          f" | bound: curl + {MAX_RSS_BODY} x body + {RSS_MARGIN // MIB} MiB | Verdict |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for label, body, readings, curl, curl_wall in rows:
        bound = curl + MAX_RSS_BODY * body + RSS_MARGIN
        for reading, (outcome, ours, wall) in readings.items():
            print(f"| {label} | {mib(body)} | {reading} | {outcome} | {mib(ours)} | {wall:.2f} | {mib(curl)}"
                  f" | {curl_wall:.2f} | {mib(bound)} | {verdict(ours <= bound)} |")


def size_label(n):
    return f"{n / MIB:.1f} MiB" if n >= MIB else f"{n / KIB:.0f} KiB"


def report(results, documents):
    ms = lambda seconds: f"{seconds * 1000:.1f}"
    mib = lambda n: f"{n / MIB:.1f}"
    print(f"Machine: {os.cpu_count()} CPUs, {cpu_model()};"
          f" load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print()
    print("| Body | names | rounds | varnokc wall / CPU ms, RSS MiB | curl wall / CPU ms, RSS MiB"
          " | varnokc/curl wall, CPU | varnokc exit |")
    print("|---|---|---|---|---|---|---|")
    for name, _, _ in SIZES:
        c = results[name]["curl"]
        for order in ORDERS:
            v = results[name][order]
            print(f"| {size_label(len(documents[name]))} | {order} | {v.n}"
                  f" | {ms(v.wall)} / {ms(v.cpu)}, {mib(v.rss)} | {ms(c.wall)} / {ms(c.cpu)}, {mib(c.rss)}"
                  f" | {v.wall / c.wall:.3f}, {v.cpu / c.cpu:.3f} | {','.join(map(str, v.status))} |")

    print()
    print("| Target | Measured | Verdict |")
    print("|---|---|---|")
    for order in ORDERS:
        for name, limit in MAX_TIME_RATIO[order].items():
            v, c = results[name][order], results[name]["curl"]
            for what, label in (("wall", "wall"), ("cpu", "CPU")):
                ratio = getattr(v, what) / getattr(c, what)
                print(f"| {name}, {order}: {label} <= {limit} x curl's | {ratio:.3f} | {verdict(ratio <= limit)} |")
        v, c = results["1KiB"][order], results["1KiB"]["curl"]
        print(f"| 1KiB, {order}: peak RSS <= curl's | {mib(v.rss)} vs {mib(c.rss)} MiB"
              f" | {verdict(v.rss <= c.rss)} |")
        v, c = results[LARGEST][order], results[LARGEST]["curl"]
        cap = c.rss + MAX_RSS_BODIES * len(documents[LARGEST])
        print(f"| {LARGEST}, {order}: peak RSS <= curl's + {MAX_RSS_BODIES} x body | {mib(v.rss)} vs {mib(cap)} MiB"
              f" | {verdict(v.rss <= cap)} |")
    print()
    print(f"At {REFUSED} varnokc refuses the document: {results[REFUSED]['sorted'].stderr.strip()}")


# The yaml reading beside the default reading and curl, on the bodies whose
# document Puppet Server reads.
YAML_SIZES = ["1KiB", "100KiB", LARGEST]
# The yaml reading over the default one, wall and CPU time, by size.
YAML_MAX_RATIO = {"1KiB": 1.05}


def yaml_reading(tool, varnokc, url, env, runs):
    yaml_env = dict(env, VARNOK_DATA="yaml")
    sizes = {n: s for n, s, _ in SIZES}
    results = {}
    for name in YAML_SIZES:
        programs = {"yaml": [varnokc, name], "text": [varnokc, name], "curl": ["curl", "-s", f"{url}{PREFIX}{name}"]}
        rounds = rounds_at(sizes[name], runs) if not SMOKE else 1
        results[name] = compare(tool, programs, env, rounds, {"yaml": yaml_env})
        print(f"yaml reading, {name}: {rounds} rounds done", file=sys.stderr, flush=True)
    for name, res in results.items():
        for program, r in res.items():
            if r.status != [0]:
                sys.exit(f"{program} at {name}: exit status {r.status}: {r.stderr.strip()[:300]}")
    return results


def report_yaml(results, documents):
    ms = lambda seconds: f"{seconds * 1000:.1f}"
    print()
    print("The yaml reading (VARNOK_DATA=yaml) beside the default reading and curl, same bodies:")
    print()
    print("| Body | rounds | yaml wall / CPU ms, RSS MiB | default wall / CPU ms, RSS MiB | curl wall / CPU ms"
          " | yaml/default wall, CPU | yaml exit |")
    print("|---|---|---|---|---|---|---|")
    for name in YAML_SIZES:
        y, t, c = (results[name][p] for p in ("yaml", "text", "curl"))
        print(f"| {size_label(len(documents[name]))} | {y.n} | {ms(y.wall)} / {ms(y.cpu)}, {y.rss / MIB:.1f}"
              f" | {ms(t.wall)} / {ms(t.cpu)}, {t.rss / MIB:.1f} | {ms(c.wall)} / {ms(c.cpu)}"
              f" | {y.wall / t.wall:.3f}, {y.cpu / t.cpu:.3f} | {','.join(map(str, y.status))} |")
    print()
    print("| Target | Measured | Verdict |")
    print("|---|---|---|")
    for name, limit in YAML_MAX_RATIO.items():
        y, t = results[name]["yaml"], results[name]["text"]
        for what, label in (("wall", "wall"), ("cpu", "CPU")):
            ratio = getattr(y, what) / getattr(t, what)
            print(f"| {name}: yaml reading's {label} <= {limit} x the default reading's | {ratio:.3f}"
                  f" | {verdict(ratio <= limit)} |")


# With VARNOK_CACHE over without it, wall and CPU time, at 1 KiB.
CACHE_MAX_RATIO = 1.02


def cache_cost(tool, varnokc, url, env, runs, documents):
    """1 KiB runs without VARNOK_CACHE, with it and the document stored
    already, and with it and a document that differs from the stored one
    every run (the server adds a parameter whose value flips)."""
    flips = itertools.count()
    documents["1KiB-changing"] = lambda: documents["1KiB"] + f"  zz_flip: {next(flips) % 2}\n".encode()
    with tempfile.TemporaryDirectory() as cache:
        cached = dict(env, VARNOK_CACHE=cache)
        programs = {"without": [varnokc, "1KiB"], "kept": [varnokc, "1KiB"], "changing": [varnokc, "1KiB-changing"],
                    "curl": ["curl", "-s", f"{url}{PREFIX}1KiB"]}
        rounds = runs if not SMOKE else 1
        results = compare(tool, programs, env, rounds, {"kept": cached, "changing": cached})
        stored = sorted(os.listdir(cache))
    print(f"cache: {rounds} rounds done", file=sys.stderr, flush=True)
    for program, r in results.items():
        if r.status != [0] or (program != "curl" and r.stderr):
            sys.exit(f"{program} with the cache: exit status {r.status}: {r.stderr.strip()[:300]}")
    if stored != ["1KiB", "1KiB-changing"]:
        sys.exit(f"the cache holds {stored}, not the two nodes")
    return results


def report_cache(results):
    ms = lambda seconds: f"{seconds * 1000:.2f}"
    print()
    print("1 KiB with VARNOK_CACHE beside the same without it:")
    print()
    print("| Run | rounds | wall / CPU ms, RSS MiB | over the run without, wall, CPU |")
    print("|---|---|---|---|")
    w = results["without"]
    for program, label in (("without", "without VARNOK_CACHE"), ("kept", "stored document unchanged"),
                           ("changing", "stored document replaced"), ("curl", "curl -s")):
        r = results[program]
        print(f"| {label} | {r.n} | {ms(r.wall)} / {ms(r.cpu)}, {r.rss / MIB:.1f}"
              f" | {r.wall / w.wall:.3f}, {r.cpu / w.cpu:.3f} |")
    print()
    print("| Target | Measured | Verdict |")
    print("|---|---|---|")
    # A run whose document changed pays for the flush: rare, as a node's
    # classification seldom changes, and shown above unjudged.
    for what, label in (("wall", "wall"), ("cpu", "CPU")):
        ratio = getattr(results["kept"], what) / getattr(w, what)
        print(f"| 1KiB, stored document unchanged: {label} <= {CACHE_MAX_RATIO} x without VARNOK_CACHE | {ratio:.3f}"
              f" | {verdict(ratio <= CACHE_MAX_RATIO)} |")


def cpu_model():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown CPU"


if __name__ == "__main__":
    main()
