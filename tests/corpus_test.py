"""The program against answers written the way the classification server
writes them (PyYAML's yaml.dump), a few hundred nodes of every kind of text:
each must be classified, and Ruby's YAML reader, loading the document as
Puppet does, must give back every class, environment, parameter name and
value as the identical String.

With VARNOK_DATA=yaml, those nodes and the structured ones (classes with
parameters, nested mappings, lists, numbers, booleans, nulls, in each style
the server has dumped them) must read back as PyYAML reads the answer, types
included; the answers the program must refuse fail cleanly."""
import base64
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
# Debian's Python: the one with the yaml module the server writes with.
CORPUS_PYTHON = os.environ.get("CORPUS_PYTHON", "/usr/bin/python3")
# Puppet's MRI and the JRuby that Debian's Puppet Server runs on: their YAML
# readers are built on different parsers.
READERS = {"ruby": shutil.which("ruby"), "jruby": shutil.which("jruby")}
FIELDS_SHOWN = 6


def load_corpus(environments=None, structured=False):
    command = [CORPUS_PYTHON, os.path.join(HERE, "cobbler_corpus.py")]
    if environments:
        command += ["--environments", ",".join(environments)]
    if structured:
        command.append("--structured")
    run = subprocess.run(command, capture_output=True, check=False, timeout=120)
    if run.returncode != 0:
        raise RuntimeError(f"{CORPUS_PYTHON} could not make the corpus (it needs python3-yaml):\n"
                           + run.stderr.decode(errors="replace"))
    return json.loads(run.stdout)


def serve_corpus(nodes):
    """A classification server on 127.0.0.1 that knows exactly these nodes."""
    bodies = {harness.NODE_PATH + n["name"]: n["body"].encode() for n in nodes}

    def handle(request, sock):
        body = bodies.get(request.target)
        sock.sendall(harness.response(200, body) if body is not None else harness.response(404, b"no such node"))

    return harness.Server(handle)


def run_corpus(nodes, env):
    server = serve_corpus(nodes)
    try:
        env = dict(env, VARNOK_URL=server.url())
        with ThreadPoolExecutor(max_workers=8) as pool:
            runs = pool.map(lambda n: harness.run([n["name"]], env=env), nodes)
            return dict(zip((n["name"] for n in nodes), runs))
    finally:
        server.close()


def by_category(nodes, names):
    counts = collections.Counter(n["category"] for n in nodes if n["name"] in names)
    return ", ".join(f"{c} {k}" for c, k in counts.most_common())


def exchange(node, run):
    """The server's answer and what the program made of it, for a report."""
    document = run.stdout.decode("utf-8", "backslashreplace")
    return ("  server's answer:\n    " + node["body"].replace("\n", "\n    ")
            + "\n  program's document:\n    " + document.replace("\n", "\n    "))


class CobblerCorpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.PROGRAM or not all(READERS.values()):
            raise RuntimeError("needs VARNOKC, ruby and jruby")
        cls.nodes = load_corpus()
        cls.runs = run_corpus(cls.nodes, {})

    def test_every_node_is_classified(self):
        failed = {name: run for name, run in self.runs.items() if run.status != 0 or run.stderr}
        if failed:
            report = [f"{name}: exit {run.status}: {run.stderr.rstrip()}" for name, run in failed.items()]
            self.fail(f"{len(failed)} of {len(self.nodes)} nodes not classified cleanly "
                      f"({by_category(self.nodes, failed)}):\n" + "\n".join(report))

    def test_puppet_reads_back_the_same_strings(self):
        for reader, path in READERS.items():
            with self.subTest(reader):
                self._check_with(path)

    def _check_with(self, ruby):
        checked = [n for n in self.nodes if self.runs[n["name"]].status == 0]
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump([{"name": n["name"], "stdout": base64.b64encode(self.runs[n["name"]].stdout).decode(),
                        "classes": n["classes"], "environment": n["environment"],
                        "parameters": n["parameters"]} for n in checked], f)
            f.flush()
            out = subprocess.run([ruby, "-EUTF-8:UTF-8", os.path.join(HERE, "corpus_check.rb"), f.name],
                                 stdout=subprocess.PIPE, check=True, timeout=240).stdout
        mismatches = collections.defaultdict(list)
        for m in json.loads(out):
            mismatches[m["name"]].append(m)
        unchecked = [n["name"] for n in self.nodes if self.runs[n["name"]].status != 0]
        if not mismatches and not unchecked:
            return
        report = [f"{len(mismatches)} of {len(checked)} documents read back wrong "
                  f"({by_category(self.nodes, mismatches)}); {len(unchecked)} nodes gave no document"]
        shown = set()
        for node in self.nodes:
            found = mismatches.get(node["name"])
            if not found:
                continue
            report.append(f"{node['name']} [{node['category']}]")
            report += [f"  {m['field']}: expected {m['expected']}, got {m['got']}" for m in found[:FIELDS_SHOWN]]
            if len(found) > FIELDS_SHOWN:
                report.append(f"  ... and {len(found) - FIELDS_SHOWN} more")
            if node["category"] not in shown:  # the whole exchange, once per kind of text
                shown.add(node["category"])
                report.append(exchange(node, self.runs[node["name"]]))
        self.fail("\n".join(report))


class YamlCorpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.PROGRAM or not all(READERS.values()):
            raise RuntimeError("needs VARNOKC, ruby and jruby")
        cls.nodes = load_corpus() + load_corpus(structured=True)
        cls.runs = run_corpus(cls.nodes, {"VARNOK_DATA": "yaml"})
        cls.refused = [n for n in cls.nodes if n["typed"] is None]
        cls.kept = [n for n in cls.nodes if n["typed"] is not None]

    def test_every_node_is_classified(self):
        failed = [n for n in self.kept if self.runs[n["name"]].status != 0 or self.runs[n["name"]].stderr]
        if failed:
            report = [f"{n['name']}: exit {self.runs[n['name']].status}: {self.runs[n['name']].stderr.rstrip()}"
                      for n in failed]
            self.fail(f"{len(failed)} of {len(self.kept)} nodes not classified cleanly "
                      f"({by_category(self.nodes, {n['name'] for n in failed})}):\n" + "\n".join(report))

    def test_values_puppet_cannot_take_are_refused(self):
        # .inf, .nan and integers outside 64 bits, anywhere in the node.
        wrong = []
        for node in self.refused:
            run = self.runs[node["name"]]
            if run.status != 1 or run.stdout or run.stderr.count("\n") != 1 or not run.stderr.endswith("\n"):
                wrong.append(f"{node['name']}: exit {run.status}, stderr {run.stderr!r}\n" + exchange(node, run))
        self.assertTrue(self.refused)
        if wrong:
            self.fail(f"{len(wrong)} of {len(self.refused)} answers not refused cleanly:\n" + "\n".join(wrong))

    def test_puppet_reads_back_the_same_values(self):
        for reader, path in READERS.items():
            with self.subTest(reader):
                self._check_with(path)

    def _check_with(self, ruby):
        checked = [n for n in self.kept if self.runs[n["name"]].status == 0]
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump([{"name": n["name"], "stdout": base64.b64encode(self.runs[n["name"]].stdout).decode(),
                        "typed": n["typed"]} for n in checked], f)
            f.flush()
            out = subprocess.run([ruby, "-EUTF-8:UTF-8", os.path.join(HERE, "typed_check.rb"), f.name],
                                 stdout=subprocess.PIPE, check=True, timeout=240).stdout
        result = json.loads(out)
        counts = ", ".join(f"{k} {v}" for k, v in sorted(result["counts"].items()))
        print(f"\n{os.path.basename(ruby)}: {len(checked)} documents, values compared: {counts}", file=sys.stderr)
        mismatches = {m["name"]: m for m in result["mismatches"]}
        self.assertGreater(len(checked), 0)
        if not mismatches and len(checked) == len(self.kept):
            return
        report = [f"{len(mismatches)} of {len(checked)} documents read back wrong "
                  f"({by_category(self.nodes, mismatches)}); {len(self.kept) - len(checked)} nodes gave none"]
        shown = set()
        for node in self.kept:
            m = mismatches.get(node["name"])
            if m:
                report.append(f"{node['name']}: {m['path']}: expected {m['expected']}, got {m['got']}")
                if node["category"] not in shown:  # the whole exchange, once per kind of node
                    shown.add(node["category"])
                    report.append(exchange(node, self.runs[node["name"]]))
        self.fail("\n".join(report))


if __name__ == "__main__":
    unittest.main()
