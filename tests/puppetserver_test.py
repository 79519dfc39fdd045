"""Debian's Puppet Server (JRuby) as the reader of the program's documents.
One server is started from a scratch directory on 127.0.0.1, with the exec
node terminus running the built program against a classification server
serving the corpus, and every node is fetched over the REST API:
its classes, environment and parameters must be the corpus' Strings.

The server runs with VARNOK_DATA=yaml, as an operator sets it; the flat
corpus keeps the default reading, and the yaml corpus (the flat nodes again
and the structured ones, under names beginning yaml-) must carry PyYAML's
reading of each answer, types included.

Catalogs are compiled too: one declares a class whose parameters are typed,
and every corpus node whose classes Puppet can name and whose environment is
one of the server's (or none) must compile, holding its classes, in its own
environment or else in the requested one; so must a node whose answer gives
the empty environment, which the document leaves out. A node whose answer
names production compiles there, and with VARNOK_ENVIRONMENT=agent in the
requested environment, enc_env still production.

Nothing is written outside the scratch directory; the server is stopped at
the end, also when the test fails."""
import collections
import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import shlex
import stat
import textwrap
import time
import unittest
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

import corpus_test
import harness

JAR = "/usr/share/puppetserver/puppetserver.jar"
PACKAGE_CONF = "/etc/puppet/puppetserver"  # read for the service list, never written
JAVA = shutil.which("java")
OPENSSL = shutil.which("openssl")
CLIENT = "varnokc-test-client"
# Puppet takes only [a-z0-9_] environment names, so the corpus keeps to these;
# "testing" and the empty text are left out of the document and Puppet keeps
# the requested one.
ENVIRONMENTS = ["production", "staging", "qa_1", "testing", ""]
SERVED = [e for e in ENVIRONMENTS if e not in ("testing", "")]
# Not production, where Puppet would also land on its own.
REQUESTED = "qa_1"
BOOT_SECONDS = 300
# JRuby instances, each serving one request at a time: the test asks four at
# a time, and a second instance halves its time where more gain little.
INSTANCES = 2
YAML_PREFIX = "yaml-"

# Puppet Server passes its environment to the ENC, VARNOK_DATA included; the
# flat corpus' nodes drop it to keep the default reading.
# The cached- nodes come from a server of their own, which a test stops,
# through VARNOK_CACHE; the loose- nodes from the same server, through a
# cache directory that group members may write, which is not used.
ENC_WRAPPER = """#!/bin/sh
case "$1" in {prefix}*) ;; *) unset VARNOK_DATA ;; esac
case "$1" in {cached}*) export VARNOK_URL={cached_url} VARNOK_CACHE={cache} ;; esac
case "$1" in {loose}*) export VARNOK_URL={cached_url} VARNOK_CACHE={loose_cache} ;; esac
case "$1" in *{agent}) export VARNOK_ENVIRONMENT=agent ;; esac
exec {program} "$@"
"""
CACHED_PREFIX = "cached-"
LOOSE_PREFIX = "loose-"
CACHED_ANSWER = b"classes:\n- base\n- cached_role\nenvironment: production\n"

# A class whose parameters are typed: a value of another type fails the
# compile. The ENC's top-level parameters are top-scope variables.
TYPED_MODULE = {
    "init.pp": """
        class typed (
          Integer $port,
          Boolean $enabled,
          Array[String] $servers,
          Hash $options,
          Float $ratio,
          Optional[String] $nothing,
        ) {
          notify { 'typed':
            message => "port ${port} above 1024: ${$port > 1024}; http_port above 1024: ${$::http_port > 1024}",
          }
        }
        """,
    "vhost.pp": """
        class typed::vhost (Integer $priority, String $docroot) {
          notify { "vhost ${docroot}": }
        }
        """,
}
# Nodes whose names end so run with VARNOK_ENVIRONMENT=agent.
AGENT_SUFFIX = ".agent-environment"
# One answer naming production, for the server's rule and the agent's.
PRODUCTION_ANSWER = "classes:\n- base\nenvironment: production\nparameters:\n  site: ams1\n"
# The classification server's empty environment, quoted and bare.
EMPTY_ENVIRONMENT_ANSWERS = {"empty-quoted": "classes:\n- base\nenvironment: ''\n",
                             "empty-bare": "classes:\n- base\nenvironment:\n"}
# Names Puppet can define a class by: not its keywords nor its own classes.
CLASS_NAME = re.compile(r"(::)?[a-z][a-z0-9_]*(::[a-z][a-z0-9_]*)*")
RESERVED = {"and", "application", "attr", "case", "component", "consumes", "default", "define", "elsif",
            "environment", "false", "function", "if", "import", "in", "inherits", "node", "or", "private",
            "produces", "regexp", "site", "true", "type", "undef", "unit", "unless", "main", "settings"}
# Parameters become top-scope variables, and Puppet refuses to set its match
# results $0, $1...: a node with a parameter named so compiles nowhere.
MATCH_VARIABLE = re.compile(r"^[0-9]+$", re.MULTILINE)


def _class(text):
    """The class a corpus text names to Puppet, or None."""
    return text.removeprefix("::") if CLASS_NAME.fullmatch(text) and text.lstrip(":") not in RESERVED else None


def compilable(nodes, typed):
    """Each corpus node that Puppet can compile with empty classes, in the
    yaml reading when typed: name -> (environment or None, classes)."""
    wants = {}
    for node in nodes:
        if not typed:
            environment, texts, parameters = node["environment"], node["classes"], node["parameters"]
        elif node["typed"] is None:
            continue
        else:
            environment, (tag, entries) = node["typed"]["environment"], node["typed"]["classes"]
            parameters = [key for (_, key), _ in node["typed"]["parameters"][1]]
            if tag == "map":  # only classes without parameters
                if any(params not in (["null"], ["map", []]) for _, params in entries):
                    continue
                entries = [key for key, _ in entries]
            if any(t != "str" for t, *_ in entries):
                continue
            texts = [text for _, text in entries]
        classes = [_class(text) for text in texts]
        settable = not any(MATCH_VARIABLE.search(key) for key in parameters)
        if None not in classes and environment in SERVED + [None] and settable:
            wants[node["name"]] = (environment, classes)
    return wants


# The answers, as the server dumps them, and what the class must receive.
TYPED_PARAMETERS = {"enabled": True, "nothing": None,
                    "options": {"mode": "strict", "nested": {"on": [1, 2]}, "retries": 3},
                    "port": 8080, "ratio": 0.5, "servers": ["0.pool.ntp.org", "1.pool.ntp.org"]}
COMPILE_ANSWERS = {
    "typed": """classes:
  typed:
    enabled: true
    nothing: null
    options:
      mode: strict
      nested:
        'on':
        - 1
        - 2
      retries: 3
    port: 8080
    ratio: 0.5
    servers:
    - 0.pool.ntp.org
    - 1.pool.ntp.org
  typed::vhost:
    docroot: /var/www
    priority: 10
environment: production
parameters:
  http_port: 8443
  site: ams1
""",
    # The text '8080' where the class wants an Integer.
    "typed-wrong": """classes:
  typed:
    enabled: true
    nothing: null
    options: {}
    port: '8080'
    ratio: 0.5
    servers: []
environment: production
parameters:
  http_port: 8443
""",
}


# Jetty's line for the connector it started, naming the port it bound.
CONNECTOR_STARTED = re.compile(r"Started ServerConnector@\S*\{SSL,[^}]*\}\{127\.0\.0\.1:([0-9]+)\}")


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def _configure(scratch, enc):
    d = {name: os.path.join(scratch, name) for name in
         ("conf.d", "services.d", "confdir", "codedir", "vardir", "logdir", "rundir", "ssl", "ca", "gems", "tmp",
          "home")}
    for path in d.values():
        os.makedirs(path, exist_ok=True)
    for env in SERVED:
        os.makedirs(os.path.join(d["codedir"], "environments", env))
    for name in os.listdir(os.path.join(PACKAGE_CONF, "services.d")):
        shutil.copy(os.path.join(PACKAGE_CONF, "services.d", name), d["services.d"])
    for name in ("web-routes.conf", "metrics.conf"):
        shutil.copy(os.path.join(PACKAGE_CONF, "conf.d", name), d["conf.d"])
    conf = d["conf.d"]
    _write(os.path.join(conf, "global.conf"), f'global: {{ logging-config: "{scratch}/logback.xml" }}\n')
    # Port 0: Jetty binds one the kernel picks. A port found free beforehand
    # lies unbound while the server boots, and another test's server, or the
    # TIME_WAIT of its connections, can take it meanwhile.
    _write(os.path.join(conf, "webserver.conf"),
           "webserver: { client-auth: want, ssl-host: 127.0.0.1, ssl-port: 0 }\n")
    _write(os.path.join(conf, "ca.conf"), "certificate-authority: {}\n")
    _write(os.path.join(conf, "puppetserver.conf"), f"""jruby-puppet: {{
  ruby-load-path: [/usr/lib/puppetserver/ruby/vendor_ruby]
  gem-home: "{d['gems']}"
  gem-path: ["{d['gems']}", /usr/lib/puppetserver/vendored-jruby-gems]
  server-conf-dir: "{d['confdir']}"
  server-code-dir: "{d['codedir']}"
  server-var-dir: "{d['vardir']}"
  server-run-dir: "{d['rundir']}"
  server-log-dir: "{d['logdir']}"
  max-active-instances: {INSTANCES}
}}
http-client: {{}}
profiler: {{}}
""")
    # Only the test's client may ask for nodes and catalogs, for every node.
    _write(os.path.join(conf, "auth.conf"), f"""authorization: {{
  version: 1
  rules: [
    {{ match-request: {{ path: "^/puppet/v3/node/", type: regex, method: get }}
      allow: "{CLIENT}", sort-order: 100, name: "test client reads every node" }}
    {{ match-request: {{ path: "/puppet/v4/catalog", type: path, method: post }}
      allow: "{CLIENT}", sort-order: 100, name: "test client compiles" }}
    {{ match-request: {{ path: "/status/v1/simple", type: path, method: get }}
      allow-unauthenticated: true, sort-order: 100, name: "readiness" }}
    {{ match-request: {{ path: "/", type: path }}, deny: "*", sort-order: 999, name: "nothing else" }}
  ]
}}
""")
    _write(os.path.join(scratch, "logback.xml"), f"""<configuration>
  <appender name="F" class="ch.qos.logback.core.FileAppender">
    <file>{d['logdir']}/puppetserver.log</file>
    <encoder><pattern>%d %-5p [%c{{2}}] %m%n</pattern></encoder>
  </appender>
  <root level="info"><appender-ref ref="F"/></root>
</configuration>
""")
    _write(os.path.join(d["confdir"], "puppet.conf"), f"""[main]
certname = localhost
ssldir = {d['ssl']}
cadir = {d['ca']}
[server]
node_terminus = exec
external_nodes = {enc}
""")
    return d


class _Connection(http.client.HTTPSConnection):
    """To 127.0.0.1, checking the server's certificate for its name, localhost."""

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname="localhost")


def _request(context, port, method, path, body=None, timeout=60):
    conn = _Connection("localhost", port, context=context, timeout=timeout)
    try:
        headers = {"Accept": "application/json"}
        if body is not None:
            headers["Content-Type"] = "application/json"
        conn.request(method, path, body=body, headers=headers)
        response = conn.getresponse()
        return response.status, response.read().decode("utf-8")
    finally:
        conn.close()


def _get(context, port, path, timeout=60):
    return _request(context, port, "GET", path, timeout=timeout)


class PuppetServer:
    """Debian's Puppet Server from `scratch` on 127.0.0.1, with the exec node
    terminus running `enc`, the environment `env` added to its own, and each
    of `modules` (name -> {file: manifest}) and the `manifest` in every
    environment. Ready when made; stop() ends it."""

    def __init__(self, scratch, enc, env, modules=None, manifest=""):
        started = time.monotonic()
        self.scratch = scratch
        self.port = None  # known once Jetty has bound it
        dirs = _configure(scratch, enc)
        for env_name in SERVED:
            environment = os.path.join(dirs["codedir"], "environments", env_name)
            _write(os.path.join(environment, "manifests", "site.pp"), manifest)
            for module, files in (modules or {}).items():
                for name, text in files.items():
                    _write(os.path.join(environment, "modules", module, "manifests", name), textwrap.dedent(text))
        self.log = os.path.join(dirs["logdir"], "puppetserver.log")
        clean = {k: v for k, v in os.environ.items() if k.lower() not in harness._NETWORK_VARS}
        clean.update({"HOME": dirs["home"], "LANG": "C.UTF-8"})
        clean.pop("LC_ALL", None)
        clean.update(env)
        command = [JAVA, "-Xms512m", "-Xmx1g", "-Djruby.logger.class=com.puppetlabs.jruby_utils.jruby.Slf4jLogger",
                   "--add-opens", "java.base/sun.nio.ch=ALL-UNNAMED", "--add-opens", "java.base/java.io=ALL-UNNAMED",
                   f"-Djava.io.tmpdir={dirs['tmp']}", "-Djruby.lib=/usr/share/jruby/lib",
                   "-XX:+CrashOnOutOfMemoryError", "-XX:-UsePerfData", f"-XX:ErrorFile={scratch}/java_error_%p.log",
                   "-jar", JAR, "--config", dirs["conf.d"], "--bootstrap-config", dirs["services.d"]]
        with open(os.path.join(scratch, "console.log"), "wb") as console:
            self.proc = subprocess.Popen(command, cwd=os.path.dirname(JAR), env=clean, stdin=subprocess.DEVNULL,
                                         stdout=console, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            ca = os.path.join(dirs["ca"], "ca_crt.pem")
            self._wait_until_ready(ca)
            self.context = ssl.create_default_context(cafile=ca)
            self.context.load_cert_chain(*self._client_certificate(dirs["ca"]))
        except BaseException:
            self.stop()
            raise
        self.boot_seconds = time.monotonic() - started

    def get(self, path, timeout=60):
        return _request(self.context, self.port, "GET", path, timeout=timeout)

    def post(self, path, data, timeout=120):
        return _request(self.context, self.port, "POST", path, json.dumps(data), timeout)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=30)

    def log_tail(self, lines=40):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return "(no log)"

    def _wait_until_ready(self, ca):
        deadline = time.monotonic() + BOOT_SECONDS
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"puppetserver exited with {self.proc.returncode}:\n{self.log_tail()}")
            if self.port is None:
                self.port = self._bound_port()
            if self.port is not None and os.path.exists(ca):
                try:
                    status, body = _get(ssl.create_default_context(cafile=ca), self.port, "/status/v1/simple", 10)
                    if status == 200 and body.strip() == "running":
                        return
                except (OSError, http.client.HTTPException):
                    pass  # not listening yet
            time.sleep(2)
        raise RuntimeError(f"puppetserver not ready after {BOOT_SECONDS} s:\n{self.log_tail()}")

    def _bound_port(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                found = CONNECTOR_STARTED.search(f.read())
        except OSError:
            return None  # no log yet
        return int(found.group(1)) if found else None

    def _client_certificate(self, cadir):
        """A key and a certificate for CLIENT, signed with the server's own CA."""
        key, csr, cert = (os.path.join(self.scratch, f"client_{n}.pem") for n in ("key", "csr", "cert"))
        subprocess.run([OPENSSL, "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-subj", f"/CN={CLIENT}", "-out", csr], check=True, capture_output=True, timeout=60)
        subprocess.run([OPENSSL, "x509", "-req", "-in", csr, "-CA", os.path.join(cadir, "ca_crt.pem"),
                        "-CAkey", os.path.join(cadir, "ca_key.pem"), "-set_serial", "0x7e57c1", "-days", "2",
                        "-out", cert], check=True, capture_output=True, timeout=60)
        return cert, key


# Puppet Server reads no ENC document of more code points.
PUPPET_SERVER_CHARACTERS = 3145728


def limit_answers():
    """Answers at the program's own limits, found by running it: the deepest
    nesting it takes and the longest document it writes (a text of ü, so
    that characters and bytes differ). Each: name -> (body, parameter, the
    value Puppet must give it)."""
    bodies = {}
    server = harness.Server(lambda request, sock: sock.sendall(harness.response(200, bodies["now"].encode())))
    try:
        def run(body):
            bodies["now"] = body
            return harness.run(["limits"], env={"VARNOK_URL": server.url(), "VARNOK_DATA": "yaml"})

        def deep_body(depth):  # depth mappings below the parameter's name
            return "parameters:\n  deep:\n" + "".join(
                "  " * (level + 2) + ("leaf: 1\n" if level == depth - 1 else "k:\n") for level in range(depth))

        low, high = 1, 1000
        while low < high:
            mid = (low + high + 1) // 2
            low, high = (mid, high) if run(deep_body(mid)).status == 0 else (low, mid - 1)
        deep = {"leaf": 1}
        for _ in range(low - 1):
            deep = {"k": deep}

        def big_body(n):
            return "parameters:\n  big: " + "\u00fc" * n + "\n"

        guess = PUPPET_SERVER_CHARACTERS - 100
        n = guess + PUPPET_SERVER_CHARACTERS - len(run(big_body(guess)).stdout.decode())
        at, past = run(big_body(n)), run(big_body(n + 1))
        if len(at.stdout.decode()) != PUPPET_SERVER_CHARACTERS or past.status != 1:
            raise RuntimeError(f"the program's longest document is not Puppet Server's: {len(at.stdout.decode())} "
                               f"characters ({at.stderr.strip()}), then exit {past.status}")
        return {"limit-depth": (deep_body(low), "deep", deep), "limit-size": (big_body(n), "big", "\u00fc" * n)}
    finally:
        server.close()


def _key(tagged):
    """A mapping key of cobbler_corpus.py's typed() as Puppet's JSON writes
    it: Ruby's to_s of the key."""
    tag, *value = tagged
    if tag == "null":
        return ""
    if tag == "bool":
        return "true" if value[0] else "false"
    if tag == "float":
        mantissa, e, exponent = repr(float(value[0])).partition("e")
        return (mantissa if "." in mantissa else mantissa + ".0") + e + exponent
    return value[0]


def json_view(tagged):
    """A typed value of cobbler_corpus.py as it stands in Puppet's JSON, each
    mapping as ("map", [(key, value), ...]) so that keys that Ruby writes
    alike stay apart."""
    tag, *value = tagged
    if tag == "int":
        return int(value[0])
    if tag == "float":
        return float(value[0])
    if tag == "null":
        return None
    if tag == "seq":
        return [json_view(v) for v in value[0]]
    if tag == "map":
        return ("map", [(_key(k), json_view(v)) for k, v in value[0]])
    return value[0]


def _difference(got, want, path="parameters"):
    """The first place where got is not want, types included, or None."""
    if type(got) is not type(want):
        return f"{path}: expected {want!r}, got {got!r}"
    if isinstance(want, tuple):
        got_keys, want_keys = [k for k, _ in got[1]], [k for k, _ in want[1]]
        if got_keys != want_keys:
            return f"{path}: expected keys {want_keys!r}, got {got_keys!r}"
        return next(filter(None, (_difference(g, w, f"{path}[{k!r}]") for (k, g), (_, w) in zip(got[1], want[1]))),
                    None)
    if isinstance(want, list):
        if len(got) != len(want):
            return f"{path}: expected {want!r}, got {got!r}"
        return next(filter(None, (_difference(g, w, f"{path}[{i}]") for i, (g, w) in enumerate(zip(got, want)))),
                    None)
    if got != want or (isinstance(want, float) and str(got) != str(want)):  # -0.0
        return f"{path}: expected {want!r}, got {got!r}"
    return None


def _mappings(pairs):
    return ("map", pairs)


class PuppetServerReadsTheDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.PROGRAM or not JAVA or not OPENSSL or not os.path.exists(JAR):
            raise RuntimeError("needs VARNOKC, java, openssl and Debian's puppetserver")
        cls.scratch = tempfile.mkdtemp(prefix="varnokc-puppetserver-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.nodes = corpus_test.load_corpus(ENVIRONMENTS)
        cls.yaml_nodes = [dict(n, name=YAML_PREFIX + n["name"]) for n in
                          corpus_test.load_corpus(ENVIRONMENTS) + corpus_test.load_corpus(ENVIRONMENTS, True)]
        cls.limits = limit_answers()
        answers = {**{YAML_PREFIX + name: body for name, body in COMPILE_ANSWERS.items()},
                   **{YAML_PREFIX + name: body for name, (body, _, _) in cls.limits.items()},
                   **{prefix + name: body for name, body in EMPTY_ENVIRONMENT_ANSWERS.items()
                      for prefix in ("", YAML_PREFIX)},
                   **{prefix + "production" + suffix: PRODUCTION_ANSWER
                      for prefix in ("", YAML_PREFIX) for suffix in ("", AGENT_SUFFIX)}}
        server = corpus_test.serve_corpus(cls.nodes + cls.yaml_nodes +
                                          [{"name": name, "body": body} for name, body in answers.items()])
        cls.addClassCleanup(server.close)

        cls.corpus_catalogs = {**compilable(cls.nodes, False), **compilable(cls.yaml_nodes, True)}
        classes = sorted({c for _, names in cls.corpus_catalogs.values() for c in names} | {"base", "cached_role"})
        cls.cached_server = harness.Server(lambda request, sock: sock.sendall(
            harness.response(200 if request.target.endswith(("/cached-web", "/loose-web")) else 404, CACHED_ANSWER)))
        cls.addClassCleanup(cls.cached_server.close)
        cache = os.path.join(cls.scratch, "varnokc-cache")
        os.mkdir(cache, 0o700)
        # As a Puppet class that manages the directory with mode 0770 leaves it.
        cls.loose_cache = os.path.join(cls.scratch, "varnokc-loose-cache")
        os.mkdir(cls.loose_cache)
        os.chmod(cls.loose_cache, 0o770)
        enc = os.path.join(cls.scratch, "enc")
        _write(enc, ENC_WRAPPER.format(prefix=YAML_PREFIX, agent=AGENT_SUFFIX, program=shlex.quote(harness.PROGRAM),
                                       cached=CACHED_PREFIX, cached_url=shlex.quote(cls.cached_server.url()),
                                       cache=shlex.quote(cache), loose=LOOSE_PREFIX,
                                       loose_cache=shlex.quote(cls.loose_cache)))
        os.chmod(enc, stat.S_IRWXU)
        cls.server = PuppetServer(cls.scratch, enc, {"VARNOK_URL": server.url(), "VARNOK_DATA": "yaml"},
                                  {"typed": TYPED_MODULE}, "".join(f"class {c} {{}}\n" for c in classes))
        cls.addClassCleanup(cls.server.stop)

        started = time.monotonic()
        with ThreadPoolExecutor(max_workers=4) as pool:
            nodes = cls.nodes + cls.yaml_nodes + [{"name": YAML_PREFIX + name} for name in cls.limits]
            answers = pool.map(lambda n: cls.server.get("/puppet/v3/node/" + urllib.parse.quote(n["name"])
                                                        + "?environment=production"), nodes)
            cls.answers = dict(zip((n["name"] for n in nodes), answers))
        fetched = time.monotonic()
        compiles = {**{YAML_PREFIX + name: "production" for name in COMPILE_ANSWERS},
                    **{prefix + name: REQUESTED for name in EMPTY_ENVIRONMENT_ANSWERS for prefix in ("", YAML_PREFIX)},
                    **{name: REQUESTED for name in cls.corpus_catalogs}}
        with ThreadPoolExecutor(max_workers=4) as pool:
            catalogs = pool.map(lambda item: cls.server.post("/puppet/v4/catalog", {
                "certname": item[0], "environment": item[1], "facts": {"values": {}},
                "persistence": {"facts": False, "catalog": False}}), compiles.items())
            cls.compiled = dict(zip(compiles, catalogs))
        print(f"\npuppetserver booted in {cls.server.boot_seconds:.0f} s; {len(nodes)} nodes took "
              f"{fetched - started:.1f} s, {len(compiles)} catalogs {time.monotonic() - fetched:.1f} s")

    def _report(self, nodes, mismatches, what):
        counts = collections.Counter(n["category"] for n in nodes if n["name"] in mismatches)
        report = [f"{len(mismatches)} of {len(nodes)} nodes wrong in Puppet Server ({what}; "
                  f"{', '.join(f'{c} {k}' for c, k in counts.most_common())})"]
        for node in nodes:
            if node["name"] in mismatches:
                report.append(f"{node['name']} [{node['category']}]")
                report += ["  " + m for m in mismatches[node["name"]]]
        return "\n".join(report)

    def test_nodes_carry_the_same_strings(self):
        mismatches = collections.defaultdict(list)
        for node in self.nodes:
            name = node["name"]
            status, body = self.answers[name]
            if status != 200:
                mismatches[name].append(f"HTTP {status}: {body.strip()}")
                continue
            got = json.loads(body)
            want_env = node["environment"] if node["environment"] is not None else "production"
            for field, want, value in [("name", name, got.get("name")), ("environment", want_env, got.get("environment")),
                                       ("classes", node["classes"], got.get("classes", []))]:
                if value != want:
                    mismatches[name].append(f"{field}: expected {want!r}, got {value!r}")
            params = got.get("parameters", {})
            for key in sorted(set(params) | set(node["parameters"])):
                want, value = node["parameters"].get(key, "(no such name)"), params.get(key, "(no such name)")
                if value != want:
                    mismatches[name].append(f"parameters[{key!r}]: expected {want!r}, got {value!r}")
        if mismatches:
            self.fail(self._report(self.nodes, mismatches, "default reading"))

    def test_yaml_nodes_carry_the_same_values(self):
        mismatches = collections.defaultdict(list)
        kept = [n for n in self.yaml_nodes if n["typed"] is not None]
        for node in kept:
            name, want = node["name"], node["typed"]
            status, body = self.answers[name]
            if status != 200:
                mismatches[name].append(f"HTTP {status}: {body.strip()}")
                continue
            got = json.loads(body, object_pairs_hook=_mappings)[1]
            got = dict(got)
            want_env = want["environment"] if want["environment"] is not None else "production"
            classes = json_view(want["classes"])
            # Puppet leaves out an empty class list or mapping alike.
            got_classes = got.get("classes", classes if classes in ([], ("map", [])) else [])
            for found in [None if got.get("name") == name else f"name: got {got.get('name')!r}",
                          None if got.get("environment") == want_env
                          else f"environment: expected {want_env!r}, got {got.get('environment')!r}",
                          _difference(got_classes, classes, "classes"),
                          _difference(got.get("parameters"), json_view(want["parameters"]))]:
                if found:
                    mismatches[name].append(found)
        if mismatches:
            self.fail(self._report(kept, mismatches, "yaml reading"))
        refused = [n for n in self.yaml_nodes if n["typed"] is None]
        wrong = [n["name"] for n in refused if self.answers[n["name"]][0] == 200]
        self.assertEqual(wrong, [], "answers the program must refuse became nodes")

    def test_the_program_limits_are_within_puppet_servers(self):
        for name, (_, parameter, value) in self.limits.items():
            with self.subTest(name):
                status, body = self.answers[YAML_PREFIX + name]
                self.assertEqual(status, 200, body[:2000])
                got = json.loads(body)["parameters"][parameter]
                self.assertTrue(got == value, f"{parameter}: {str(got)[:300]}")

    def test_corpus_catalogs_hold_their_classes(self):
        self.assertGreater(len(self.corpus_catalogs), 100)  # what the corpus has, not an empty filter
        mismatches = collections.defaultdict(list)
        for name, (environment, classes) in self.corpus_catalogs.items():
            status, body = self.compiled[name]
            if status != 200:
                mismatches[name].append(f"HTTP {status}: {body.strip()[:500]}")
                continue
            catalog = json.loads(body)["catalog"]
            want_env = environment or REQUESTED
            if catalog["environment"] != want_env:
                mismatches[name].append(f"environment: expected {want_env!r}, got {catalog['environment']!r}")
            got = set(catalog["classes"]) - {"settings"}
            if got != set(classes):
                mismatches[name].append(f"classes: expected {sorted(set(classes))!r}, got {sorted(got)!r}")
        if mismatches:
            nodes = [n for n in self.nodes + self.yaml_nodes if n["name"] in self.corpus_catalogs]
            self.fail(self._report(nodes, mismatches, "catalogs"))

    def test_an_empty_environment_compiles_in_the_requested_one(self):
        for name in EMPTY_ENVIRONMENT_ANSWERS:
            for prefix in ("", YAML_PREFIX):
                with self.subTest(prefix + name):
                    status, body = self.compiled[prefix + name]
                    self.assertEqual(status, 200, body)
                    catalog = json.loads(body)["catalog"]
                    self.assertEqual(catalog["environment"], REQUESTED)
                    self.assertIn("base", catalog["classes"])

    def test_agent_environment_compiles_in_the_requested_one(self):
        # The same answer: the server's rule compiles in production, the
        # agent's in the environment the agent asked for.
        for prefix in ("", YAML_PREFIX):
            for suffix, want in [("", "production"), (AGENT_SUFFIX, REQUESTED)]:
                name = prefix + "production" + suffix
                with self.subTest(name):
                    status, body = self.server.get(f"/puppet/v3/node/{name}?environment={REQUESTED}")
                    self.assertEqual(status, 200, body)
                    node = json.loads(body)
                    self.assertEqual(node["environment"], want)
                    self.assertEqual(node["parameters"]["enc_env"], "production")
                    status, body = self.server.post("/puppet/v4/catalog", {
                        "certname": name, "environment": REQUESTED, "facts": {"values": {}},
                        "persistence": {"facts": False, "catalog": False}})
                    self.assertEqual(status, 200, body)
                    catalog = json.loads(body)["catalog"]
                    self.assertEqual(catalog["environment"], want)
                    self.assertIn("base", catalog["classes"])

    def test_compile_gives_the_class_its_typed_parameters(self):
        status, body = self.compiled[YAML_PREFIX + "typed"]
        self.assertEqual(status, 200, body)
        resources = {(r["type"], r["title"]): r.get("parameters", {})
                     for r in json.loads(body)["catalog"]["resources"]}
        # As JSON, so that 8080 is not 8080.0, '8080' or true.
        typed = json.dumps
        self.assertEqual(typed(resources[("Class", "Typed")], sort_keys=True),
                         typed({k: v for k, v in TYPED_PARAMETERS.items() if v is not None}, sort_keys=True))
        self.assertEqual(typed(resources[("Class", "Typed::Vhost")], sort_keys=True),
                         typed({"docroot": "/var/www", "priority": 10}, sort_keys=True))
        self.assertEqual(resources[("Notify", "typed")]["message"],
                         "port 8080 above 1024: true; http_port above 1024: true")
        self.assertIn(("Notify", "vhost /var/www"), resources)

    def test_a_stored_classification_compiles_while_its_server_is_down(self):
        def compile_classes(name):
            status, body = self.server.post("/puppet/v4/catalog", {
                "certname": name, "environment": "production", "facts": {"values": {}},
                "persistence": {"facts": False, "catalog": False}})
            if status != 200:
                return status, body
            return status, sorted(set(json.loads(body)["catalog"]["classes"]) - {"settings"})

        want = (200, ["base", "cached_role"])
        # A cache directory that cannot be used costs no compile.
        self.assertEqual(compile_classes(LOOSE_PREFIX + "web"), want)
        self.assertEqual(os.listdir(self.loose_cache), [])
        with open(self.server.log, encoding="utf-8", errors="replace") as log:
            unused = [line for line in log if " not used: " in line]
        self.assertEqual(len(unused), 1, unused)
        self.assertRegex(unused[0], r"WARN .*Executed an external process which logged to STDERR: VARNOK_CACHE "
                                    + re.escape(f'"{self.loose_cache}" not used: it may be written by group or '
                                                'others (mode 0770)') + "$")
        print(f"\n{unused[0].strip()}")
        self.assertEqual(compile_classes(CACHED_PREFIX + "web"), want)
        self.cached_server.close()
        self.assertEqual(compile_classes(CACHED_PREFIX + "web"), want)
        # Operators find the nodes that were served so in the server's log.
        with open(self.server.log, encoding="utf-8", errors="replace") as log:
            served = [line for line in log if "; served the classification stored " in line]
        self.assertEqual(len(served), 1, served)
        self.assertRegex(served[0], r"WARN .*Executed an external process which logged to STDERR: request "
                                    r"http://127\.0\.0\.1:\d+/cblr/svc/op/puppet/hostname/cached-web: .*; served the "
                                    r"classification stored \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        print(f"\n{served[0].strip()}")
        status, body = compile_classes(CACHED_PREFIX + "never-classified")
        self.assertEqual(status, 500, body)
        self.assertIn("Failed to find cached-never-classified via exec", body)

    def test_compile_refuses_a_text_for_an_integer(self):
        status, body = self.compiled[YAML_PREFIX + "typed-wrong"]
        self.assertEqual(status, 500, body)
        self.assertIn("expects an Integer value, got String", body)


if __name__ == "__main__":
    unittest.main()
