"""vrxmemstat with the real monitoring components, as an administrator sets
them up: promtool checks every exposition it writes, node_exporter's textfile
collector serves the file that --output writes, and a Prometheus server
scrapes the exporter mode and answers queries about it. promtool also checks
and tests the rules in docs/prometheus/, amtool the Alertmanager example. Everything listens on 127.0.0.1 only,
in temporary directories, and every wait is bounded.

    python3 tests/integration/test_prometheus.py   (make test-integration)
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "memstat"))
from memstat_support import (SOURCE, Exporter, Instance, demo,  # noqa: E402
                             generated, group, pool, samples, text)

RULES = os.path.join(SOURCE, "docs", "prometheus")
DBH = 'vrx_memory_pool_current_bytes{scope="database",database="SALES",pool="dbh"}'


def free_port():
    """A port that was free a moment ago (the servers here take no port 0)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url, timeout=10):
    with urllib.request.urlopen(url, timeout=timeout) as response:
        return response.read().decode()


def eventually(what, check, seconds=30):
    """Polls `check` until it returns something true; that value."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            if found := check():
                return found
        except OSError:
            pass  # not listening yet
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def identity(series):
    """A series as Prometheus knows it: its name and its labels in any order,
    where a label with an empty value is none."""
    name, _, labels = series.partition("{")
    found = re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', labels)
    return name, frozenset((key, value) for key, value in found if value)


class Server:
    """A process of the monitoring stack, ended with the test."""

    def __init__(self, test, *command):
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        test.addCleanup(self.stop)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def output(self):
        if self.log.closed:
            return ""
        self.log.seek(0)
        return self.log.read().decode(errors="replace")


class PromtoolTest(unittest.TestCase):
    def check_metrics(self, exposition, what):
        r = subprocess.run(["promtool", "check", "metrics"], input=exposition,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, f"{what}: {r.stdout.decode()}{r.stderr.decode()}")

    def test_every_exposition_passes(self):
        hostile = ((b'quote"d', 'quote\\"d'), (b"back\\slash", "back\\\\slash"),
                   (b"line\nfeed", "line\\nfeed"), (b"BAD\xff", "BAD\\\\xff"),
                   (b"cut\xe2\x82", "cut\\\\xe2\\\\x82"), (b"tab\tcr\r", "tab\tcr\r"))
        stream = group(1, *(group(13, text(321, raw), pool(3, 5, 6, 7, b"BP" + raw))
                             for raw, _ in hostile))
        names = Instance(self, {"snapshots": {"database": {"streamFile": "db.stream"}}})
        names.write("db.stream", stream)
        exposition = names.memstat("-f", "prometheus", "-s", "database").stdout
        for _, shown in hostile:
            self.assertIn(f'database="{shown}",pool="bph",buffer_pool="BP{shown}"}} 5'.encode(),
                          exposition)
        self.check_metrics(exposition, "engine names that need escaping")

        inst = Instance(self, demo())
        for args in ((), ("--top", "3"), ("--all-pools",), ("-s", "application,private")):
            with self.subTest(args=args):
                self.check_metrics(inst.memstat("-f", "prometheus", *args).stdout, f"demo {args}")
        large = Instance(self, generated("--applications", "10000"))
        self.check_metrics(large.memstat("-f", "prometheus", "-t", "10").stdout, "10,000 applications")

        exporter = Exporter(inst)
        self.check_metrics(exporter.get()[2].encode(), "a scrape")
        inst.write("instance.json", dict(demo(), state="stopped"))
        body = exporter.get()[2]
        self.assertIn("vrx_memstat_up 0\n", body)
        self.check_metrics(body.encode(), "a scrape whose collection failed")


class RulesTest(unittest.TestCase):
    def test_rules_and_their_unit_tests(self):
        for command in (("check", "rules", "rules/vrxmemstat.rules.yml",
                         "alerts/vrxmemstat.alerts.yml"),
                        ("test", "rules", "vrxmemstat.test.yml"),
                        ("check", "config", "prometheus.yml")):
            with self.subTest(command=command):
                r = subprocess.run(["promtool", *command], cwd=RULES, capture_output=True,
                                   timeout=120)
                self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())

    def test_alertmanager_example_routes(self):
        """The example is valid, and routes by severity before engine instance."""
        r = subprocess.run(["amtool", "check-config", "alertmanager.yml"], cwd=RULES,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
        for labels, receiver in (
                (("severity=warning", "engine_instance=prod1"), "database-team"),
                (("severity=critical", "engine_instance=billing2"), "on-call"),
                (("severity=warning", "engine_instance=billing2"), "billing-team")):
            with self.subTest(labels=labels):
                r = subprocess.run(["amtool", "config", "routes", "test",
                                    "--config.file=alertmanager.yml", *labels], cwd=RULES,
                                   capture_output=True, timeout=60)
                self.assertEqual(r.stdout.decode().split(), [receiver], r.stderr.decode())


class TextfileTest(unittest.TestCase):
    def test_node_exporter_serves_the_output_file(self):
        inst = Instance(self, demo())
        collected = tempfile.mkdtemp(prefix="vrx-textfile-", dir=inst.dir)
        prom = os.path.join(collected, "vrxmemstat.prom")
        inst.memstat("--format", "prometheus", "--output", prom)
        port = free_port()
        node = Server(self, "prometheus-node-exporter", f"--web.listen-address=127.0.0.1:{port}",
                      "--collector.disable-defaults", "--collector.textfile",
                      f"--collector.textfile.directory={collected}")
        served = eventually("node_exporter", lambda: fetch(f"http://127.0.0.1:{port}/metrics"))
        self.assertIn("node_textfile_scrape_error 0", served, node.output())
        ours = {identity(k): v for k, v in samples(served).items() if k.startswith("vrx_")}
        with open(prom) as f:
            written = {identity(k): v for k, v in samples(f.read()).items()}
        self.assertEqual(ours, written)
        self.assertEqual(ours[identity(DBH)], 34996224)

        # The next run replaces the file, and the next scrape has its values.
        data = demo()
        next(p for p in data["databases"][0]["pools"] if p["name"] == "dbh")["current"] = 12345
        inst.write("instance.json", data)
        inst.memstat("--format", "prometheus", "--output", prom)
        served = samples(fetch(f"http://127.0.0.1:{port}/metrics"))
        self.assertEqual([v for k, v in served.items() if identity(k) == identity(DBH)], [12345])


class PrometheusServerTest(unittest.TestCase):
    def query(self, port, promql):
        """The values of an instant query, by their labels without job and instance."""
        url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": promql})
        answer = json.loads(fetch(url))
        self.assertEqual(answer["status"], "success", answer)
        return [float(r["value"][1]) for r in answer["data"]["result"]]

    def test_prometheus_scrapes_the_exporter(self):
        inst = Instance(self, demo())
        exporter = Exporter(inst)
        port = free_port()
        config = inst.path("prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    f"rule_files:\n  - {os.path.join(RULES, 'rules', 'vrxmemstat.rules.yml')}\n"
                    "scrape_configs:\n  - job_name: vrxmemstat\n"
                    f"    static_configs:\n      - targets: ['{exporter.address}']\n")
        server = Server(self, "prometheus", f"--config.file={config}",
                        f"--storage.tsdb.path={inst.path('tsdb')}",
                        f"--web.listen-address=127.0.0.1:{port}")
        eventually("Prometheus to be ready", lambda: fetch(f"http://127.0.0.1:{port}/-/ready"), 60)

        self.assertEqual(eventually("the first scrape", lambda: self.query(port, DBH)),
                         [34996224], server.output())
        total = sum(v for k, v in samples(exporter.get()[2]).items()
                    if k.startswith("vrx_memory_pool_current_bytes"))
        self.assertEqual(eventually("the recording rule",
                                    lambda: self.query(port, "instance:vrx_memory_bytes:sum")),
                         [total])

        data = demo()
        next(p for p in data["databases"][0]["pools"] if p["name"] == "dbh")["current"] = 40000000
        inst.write("instance.json", data)
        eventually("the edited size", lambda: self.query(port, DBH) == [40000000])

        inst.write("instance.json", dict(data, state="stopped"))
        eventually("a failed collection", lambda: self.query(port, "vrx_memstat_up") == [0])
        self.assertEqual(self.query(port, 'up{job="vrxmemstat"}'), [1],
                         "a failed collection is a successful scrape")
        self.assertIsNone(exporter.proc.poll())
        inst.write("instance.json", data)
        eventually("the collection back", lambda: self.query(port, "vrx_memstat_up") == [1])
        self.assertEqual(exporter.stop(), 0)


if __name__ == "__main__":
    unittest.main()
