"""Debian's Puppet Server (JRuby) as the reader of the program's documents.
One server is started from a scratch directory on 127.0.0.1, with the exec
node terminus running the built program against a classification server
serving the corpus, and every node is fetched over the REST API:
its classes, environment and parameters must be the corpus' Strings.

Nothing is written outside the scratch directory; the server is stopped at
the end, also when the test fails."""
import collections
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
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
# "testing" is left out of the document and Puppet keeps the requested one.
ENVIRONMENTS = ["production", "staging", "qa_1", "testing"]
BOOT_SECONDS = 300


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def _configure(scratch, port):
    d = {name: os.path.join(scratch, name) for name in
         ("conf.d", "services.d", "confdir", "codedir", "vardir", "logdir", "rundir", "ssl", "ca", "gems", "tmp",
          "home")}
    for path in d.values():
        os.makedirs(path, exist_ok=True)
    for env in ENVIRONMENTS:
        if env != "testing":
            os.makedirs(os.path.join(d["codedir"], "environments", env))
    for name in os.listdir(os.path.join(PACKAGE_CONF, "services.d")):
        shutil.copy(os.path.join(PACKAGE_CONF, "services.d", name), d["services.d"])
    for name in ("web-routes.conf", "metrics.conf"):
        shutil.copy(os.path.join(PACKAGE_CONF, "conf.d", name), d["conf.d"])
    conf = d["conf.d"]
    _write(os.path.join(conf, "global.conf"), f'global: {{ logging-config: "{scratch}/logback.xml" }}\n')
    _write(os.path.join(conf, "webserver.conf"),
           f"webserver: {{ client-auth: want, ssl-host: 127.0.0.1, ssl-port: {port} }}\n")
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
  max-active-instances: 1
}}
http-client: {{}}
profiler: {{}}
""")
    # Only the test's client may ask for nodes, and for every node.
    _write(os.path.join(conf, "auth.conf"), f"""authorization: {{
  version: 1
  rules: [
    {{ match-request: {{ path: "^/puppet/v3/node/", type: regex, method: get }}
      allow: "{CLIENT}", sort-order: 100, name: "test client reads every node" }}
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
external_nodes = {harness.PROGRAM}
""")
    return d


class _Connection(http.client.HTTPSConnection):
    """To 127.0.0.1, checking the server's certificate for its name, localhost."""

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), self.timeout)
        self.sock = self._context.wrap_socket(sock, server_hostname="localhost")


def _get(context, port, path, timeout=60):
    conn = _Connection("localhost", port, context=context, timeout=timeout)
    try:
        conn.request("GET", path, headers={"Accept": "application/json"})
        response = conn.getresponse()
        return response.status, response.read().decode("utf-8")
    finally:
        conn.close()


class PuppetServerReadsTheDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not harness.PROGRAM or not JAVA or not OPENSSL or not os.path.exists(JAR):
            raise RuntimeError("needs VARNOKC, java, openssl and Debian's puppetserver")
        cls.scratch = tempfile.mkdtemp(prefix="varnokc-puppetserver-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.nodes = corpus_test.load_corpus(ENVIRONMENTS)
        server = corpus_test.serve_corpus(cls.nodes)
        cls.addClassCleanup(server.close)

        started = time.monotonic()
        cls.port = _free_port()
        dirs = _configure(cls.scratch, cls.port)
        cls.log = os.path.join(dirs["logdir"], "puppetserver.log")
        env = {k: v for k, v in os.environ.items() if k.lower() not in harness._NETWORK_VARS}
        env.update({"HOME": dirs["home"], "LANG": "C.UTF-8", "VARNOK_URL": server.url()})
        env.pop("LC_ALL", None)
        command = [JAVA, "-Xms512m", "-Xmx1g", "-Djruby.logger.class=com.puppetlabs.jruby_utils.jruby.Slf4jLogger",
                   "--add-opens", "java.base/sun.nio.ch=ALL-UNNAMED", "--add-opens", "java.base/java.io=ALL-UNNAMED",
                   f"-Djava.io.tmpdir={dirs['tmp']}", "-Djruby.lib=/usr/share/jruby/lib",
                   "-XX:+CrashOnOutOfMemoryError", "-XX:-UsePerfData", f"-XX:ErrorFile={cls.scratch}/java_error_%p.log",
                   "-jar", JAR, "--config", dirs["conf.d"], "--bootstrap-config", dirs["services.d"]]
        console = open(os.path.join(cls.scratch, "console.log"), "wb")
        cls.addClassCleanup(console.close)
        cls.proc = subprocess.Popen(command, cwd=os.path.dirname(JAR), env=env, stdin=subprocess.DEVNULL,
                                    stdout=console, stderr=subprocess.STDOUT, start_new_session=True)
        cls.addClassCleanup(cls._stop)
        ca = os.path.join(dirs["ca"], "ca_crt.pem")
        cls._wait_until_ready(ca)
        cls.boot_seconds = time.monotonic() - started

        context = ssl.create_default_context(cafile=ca)
        context.load_cert_chain(*cls._client_certificate(dirs["ca"]))
        started = time.monotonic()
        with ThreadPoolExecutor(max_workers=4) as pool:
            answers = pool.map(lambda n: _get(context, cls.port, "/puppet/v3/node/" + urllib.parse.quote(n["name"])
                                              + "?environment=production"), cls.nodes)
            cls.answers = dict(zip((n["name"] for n in cls.nodes), answers))
        print(f"\npuppetserver booted in {cls.boot_seconds:.0f} s; {len(cls.nodes)} nodes took "
              f"{time.monotonic() - started:.1f} s")

    @classmethod
    def _stop(cls):
        if cls.proc.poll() is None:
            os.killpg(cls.proc.pid, signal.SIGTERM)
            try:
                cls.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(cls.proc.pid, signal.SIGKILL)
                cls.proc.wait(timeout=30)

    @classmethod
    def _log_tail(cls, lines=40):
        try:
            with open(cls.log, encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return "(no log)"

    @classmethod
    def _wait_until_ready(cls, ca):
        deadline = time.monotonic() + BOOT_SECONDS
        while time.monotonic() < deadline:
            if cls.proc.poll() is not None:
                raise RuntimeError(f"puppetserver exited with {cls.proc.returncode}:\n{cls._log_tail()}")
            if os.path.exists(ca):
                try:
                    status, body = _get(ssl.create_default_context(cafile=ca), cls.port, "/status/v1/simple", 10)
                    if status == 200 and body.strip() == "running":
                        return
                except (OSError, http.client.HTTPException):
                    pass  # not listening yet
            time.sleep(2)
        raise RuntimeError(f"puppetserver not ready after {BOOT_SECONDS} s:\n{cls._log_tail()}")

    @classmethod
    def _client_certificate(cls, cadir):
        """A key and a certificate for CLIENT, signed with the server's own CA."""
        key, csr, cert = (os.path.join(cls.scratch, f"client_{n}.pem") for n in ("key", "csr", "cert"))
        subprocess.run([OPENSSL, "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-subj", f"/CN={CLIENT}", "-out", csr], check=True, capture_output=True, timeout=60)
        subprocess.run([OPENSSL, "x509", "-req", "-in", csr, "-CA", os.path.join(cadir, "ca_crt.pem"),
                        "-CAkey", os.path.join(cadir, "ca_key.pem"), "-set_serial", "0x7e57c1", "-days", "2",
                        "-out", cert], check=True, capture_output=True, timeout=60)
        return cert, key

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
            counts = collections.Counter(n["category"] for n in self.nodes if n["name"] in mismatches)
            report = [f"{len(mismatches)} of {len(self.nodes)} nodes wrong in Puppet Server "
                      f"({', '.join(f'{c} {k}' for c, k in counts.most_common())})"]
            for node in self.nodes:
                if node["name"] in mismatches:
                    report.append(f"{node['name']} [{node['category']}]")
                    report += ["  " + m for m in mismatches[node["name"]]]
            self.fail("\n".join(report))


if __name__ == "__main__":
    unittest.main()
