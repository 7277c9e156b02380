"""What the exporter's integration tests share: its web configuration file,
bcrypt hashes, TLS client contexts, curl, and a Prometheus server that
scrapes one exporter and answers queries. Everything stays on 127.0.0.1 and
in the test's instance directory; every wait is bounded."""
import json
import os
import ssl
import subprocess
import sys
import urllib.parse
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "memstat"))
from test_prometheus import Server, eventually, fetch, free_port  # noqa: E402,F401

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # the C library's crypt, which knows bcrypt

DBH = 'vrx_memory_pool_current_bytes{scope="database",database="SALES",pool="dbh"}'
DBH_BYTES = 34996224


def bcrypt(password):
    """A bcrypt hash of `password` at the lowest cost, so that tests stay quick."""
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 4))


def yaml(data, indent=0):
    """`data` (dicts of dicts, lists and scalars) as block YAML, as an
    administrator writes it; scalars are JSON strings, which YAML reads."""
    lines = []
    for key, value in data.items():
        if isinstance(value, dict):
            lines.append(" " * indent + f"{key}:")
            lines.append(yaml(value, indent + 2))
        elif isinstance(value, list):
            lines.append(" " * indent + f"{key}:")
            for item in value:
                if isinstance(item, dict):
                    nested = yaml(item, indent + 4).lstrip()
                    lines.append(" " * (indent + 2) + "- " + nested)
                else:
                    lines.append(" " * (indent + 2) + "- " + json.dumps(item))
        else:
            lines.append(" " * indent + f"{key}: {json.dumps(value)}")
    return "\n".join(line for line in lines if line)


def web_config(pki=None, client_auth=None, client_ca=True, users=None):
    """The data of a web configuration file: TLS with `pki`'s server
    certificate, client certificates checked as `client_auth` says, basic
    auth for `users` ({user: password})."""
    config = {}
    if pki is not None:
        tls = {"cert_file": pki.server_cert, "key_file": pki.server_key}
        if client_auth is not None:
            tls["client_auth_type"] = client_auth
            if client_ca:
                tls["client_ca_file"] = pki.ca_cert
        config["tls_server_config"] = tls
    if users:
        config["basic_auth_users"] = {user: bcrypt(pw) for user, pw in users.items()}
    return config


def write_web_config(inst, config, name="web.yml"):
    """Writes (replacing at once, as a running exporter may read it) the
    file; its path."""
    inst.write(name, config if isinstance(config, str) else yaml(config) + "\n")
    return inst.path(name)


def client_context(pki, cert=None, key=None):
    """An SSL context that trusts `pki`'s CA and presents `cert`, if given."""
    context = ssl.create_default_context(cafile=pki.ca_cert)
    if cert is not None:
        context.load_cert_chain(cert, key)
    return context


def curl(url, *args, timeout=10):
    """curl's exit status, the HTTP status (0 without an answer), the
    response head and the body."""
    r = subprocess.run(["curl", "-sS", "--max-time", str(timeout), "-D", "-", "-w",
                        "\n%{http_code}", *args, url], capture_output=True, timeout=timeout + 10)
    out = r.stdout.decode(errors="replace")
    out, _, code = out.rpartition("\n")
    head, _, body = out.partition("\r\n\r\n")
    return r.returncode, int(code or 0), head, body


class Prometheus:
    """A Prometheus server that scrapes `exporter` every second with `job`'s
    further settings (scheme, tls_config, basic_auth, ...); or the targets of
    `static_configs` (each a dict of targets and labels), with `settings`
    (rule_files, alerting, ...) at the top of its configuration and further
    command-line `options`."""

    def __init__(self, test, inst, exporter=None, job=None, scrape_timeout="1s",
                 static_configs=None, settings=None, options=()):
        self.test, self.port = test, free_port()
        scrape = {"job_name": "vrxmemstat", "scrape_timeout": scrape_timeout, **(job or {}),
                  "static_configs": static_configs or [{"targets": [exporter.address]}]}
        config = inst.path(f"prometheus-{self.port}.yml")
        with open(config, "w") as f:
            f.write(yaml({"global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
                          **(settings or {}), "scrape_configs": [scrape]}) + "\n")
        self.server = Server(test, "prometheus", f"--config.file={config}",
                             f"--storage.tsdb.path={inst.path(f'tsdb-{self.port}')}",
                             f"--web.listen-address=127.0.0.1:{self.port}", *options)
        eventually("Prometheus to be ready",
                   lambda: fetch(f"http://127.0.0.1:{self.port}/-/ready"), 60)

    def api(self, path, **params):
        url = f"http://127.0.0.1:{self.port}/api/v1/{path}?" + urllib.parse.urlencode(params)
        answer = json.loads(fetch(url))
        self.test.assertEqual(answer["status"], "success", answer)
        return answer["data"]

    def query(self, promql):
        """The values of an instant query."""
        return [float(r["value"][1]) for r in self.api("query", query=promql)["result"]]

    def eventually(self, what, promql, expected, seconds=30):
        """Waits for `promql` to have exactly the values `expected`."""
        try:
            eventually(what, lambda: self.query(promql) == expected, seconds)
        except AssertionError:
            targets = self.api("targets")["activeTargets"]
            raise AssertionError(f"{what}: {promql} = {self.query(promql)}, not {expected}; "
                                 f"targets {targets}; Prometheus said:\n{self.server.output()}")
