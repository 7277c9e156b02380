"""A fleet of engine instances on one machine, as docs/prometheus.md sets it
up: three engine instances of different sizes, an exporter for each with
--label engine_instance=NAME, one Prometheus scraping all three with the
recording and alerting rules of docs/prometheus/, an Alertmanager that
delivers to a webhook of this test, and the dashboard of
docs/prometheus/dashboards/ whose every panel is run against the fleet.
Everything listens on 127.0.0.1 only, and every wait is bounded.

    python3 tests/integration/test_fleet.py   (make test-integration)

The tests run in the order of their numbers: the last one takes an exporter
away.
"""
import copy
import http.server
import json
import os
import re
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from exporter_support import Prometheus, Server, eventually, fetch, free_port, yaml  # noqa: E402
from memstat_support import SOURCE, Exporter, Instance, demo, samples  # noqa: E402

MIXIN = os.path.join(SOURCE, "docs", "prometheus")
DASHBOARD = os.path.join(MIXIN, "dashboards", "vrxmemstat.json")
# Each engine instance's database heap of SALES, in bytes; its maximum is
# the demo's 100663296.
HEAPS = {"alpha": 20_000_000, "beta": 40_000_000, "gamma": 60_000_000}
HEAP_MAX = 100663296
DBH = 'vrx_memory_pool_current_bytes{{engine_instance="{}",scope="database",database="SALES",pool="dbh"}}'


def with_heap(current):
    data = demo()
    heap = next(p for p in data["databases"][0]["pools"] if p["name"] == "dbh")
    assert data["databases"][0]["name"] == "SALES" and heap["maximum"] == HEAP_MAX
    heap["current"] = current
    return data


def quick_rules(folder):
    """The rule files with every alert's wait cut to a second, so that an
    alert fires within the test's patience."""
    paths = []
    for name in ("rules/vrxmemstat.rules.yml", "alerts/vrxmemstat.alerts.yml"):
        with open(os.path.join(MIXIN, name)) as f:
            text = re.sub(r"^(\s+for:) \S+$", r"\1 1s", f.read(), flags=re.M)
        paths.append(os.path.join(folder, os.path.basename(name)))
        with open(paths[-1], "w") as f:
            f.write(text)
    return paths


class Webhook:
    """An Alertmanager webhook receiver: keeps every notification it is sent."""

    def __init__(self, test):
        self.notifications, self.lock = [], threading.Lock()
        hook = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                with hook.lock:
                    hook.notifications.append(json.loads(body))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/hook"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        test.addCleanup(self.server.server_close)
        test.addCleanup(self.server.shutdown)

    def alerts(self, status, **labels):
        """The alerts of `status` received so far whose labels include `labels`."""
        with self.lock:
            return [alert for note in self.notifications for alert in note["alerts"]
                    if alert["status"] == status
                    and all(alert["labels"].get(k) == v for k, v in labels.items())]


class ClassScope(unittest.TestCase):
    """Lets the test helpers, which clean up after a test, live as long as
    the test class: their clean-ups run once its last test has ended."""

    def __init__(self, cls):
        super().__init__()
        self.addCleanup = cls.addClassCleanup


def panels(dashboard):
    """Every panel, those inside collapsed rows included."""
    for panel in dashboard["panels"]:
        yield panel
        yield from panel.get("panels", [])


def metric_names(expr):
    """The metrics that a query selects: every name before a label selector."""
    return set(re.findall(r"([a-zA-Z_:][a-zA-Z0-9_:]*)\{", expr))


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        scope = ClassScope(cls)
        cls.instances = {name: Instance(scope, with_heap(heap)) for name, heap in HEAPS.items()}
        cls.exporters = {name: Exporter(inst, "--label", f"engine_instance={name}", "--top", "5")
                         for name, inst in cls.instances.items()}
        work = tempfile.mkdtemp(prefix="vrx-fleet-", dir=cls.instances["alpha"].dir)
        cls.webhook = Webhook(scope)
        cls.alertmanager = cls.start_alertmanager(scope, work)
        cls.prometheus = Prometheus(
            scope, cls.instances["alpha"], job={"honor_labels": True},
            static_configs=[{"targets": [exporter.address], "labels": {"engine_instance": name}}
                            for name, exporter in cls.exporters.items()],
            settings={"rule_files": quick_rules(work),
                      "alerting": {"alertmanagers": [{"static_configs": [
                          {"targets": [f"127.0.0.1:{cls.alertmanager_port}"]}]}]}})
        cls.prometheus.eventually("every exporter scraped", "sum(up)", [3.0])

    @classmethod
    def start_alertmanager(cls, scope, work):
        """Debian's Alertmanager, routing as docs/prometheus/alertmanager.yml
        does, with its waits cut to a second; no cluster port."""
        cls.alertmanager_port = free_port()
        config = os.path.join(work, "alertmanager.yml")
        with open(config, "w") as f:
            f.write(yaml({
                "route": {"receiver": "hook", "group_by": ["alertname", "engine_instance"],
                          "group_wait": "1s", "group_interval": "1s", "repeat_interval": "1h"},
                "receivers": [{"name": "hook", "webhook_configs": [
                    {"url": cls.webhook.url, "send_resolved": True}]}]}) + "\n")
        server = Server(scope, "prometheus-alertmanager", f"--config.file={config}",
                        f"--storage.path={os.path.join(work, 'alertmanager')}",
                        f"--web.listen-address=127.0.0.1:{cls.alertmanager_port}",
                        "--cluster.listen-address=")
        eventually("Alertmanager to be ready",
                   lambda: fetch(f"http://127.0.0.1:{cls.alertmanager_port}/-/ready"), 60)
        return server

    def by_engine_instance(self, promql):
        result = self.prometheus.api("query", query=promql)["result"]
        return {r["metric"].get("engine_instance"): float(r["value"][1]) for r in result}

    def test_1_each_engine_instance_has_its_own_series(self):
        for name, heap in HEAPS.items():
            with self.subTest(engine_instance=name):
                self.assertEqual(self.prometheus.query(DBH.format(name)), [heap])
        # The recording rules keep the engine instances apart: one series
        # each, the sum of that exporter's own pools.
        totals = eventually("the recording rule", lambda: len(
            found := self.by_engine_instance("instance:vrx_memory_bytes:sum")) == 3 and found)
        for name, exporter in self.exporters.items():
            scraped = samples(exporter.get()[2])
            # The exporter names its engine instance on every series itself;
            # the scrape configuration's target label only adds it to up.
            unnamed = [k for k in scraped if f'engine_instance="{name}"' not in k]
            self.assertEqual(unnamed[:3], [], f"{name}: {len(unnamed)} series without it")
            own = sum(v for k, v in scraped.items() if k.startswith("vrx_memory_pool_current_bytes"))
            self.assertEqual(totals[name], own, name)
        self.assertEqual(totals["gamma"] - totals["alpha"], HEAPS["gamma"] - HEAPS["alpha"])
        for rule in ("instance_scope:vrx_memory_bytes:sum", "database:vrx_memory_bytes:sum"):
            with self.subTest(rule=rule):
                found = eventually(rule, lambda rule=rule: self.prometheus.api(
                    "query", query=rule)["result"])
                self.assertEqual({r["metric"]["engine_instance"] for r in found}, set(HEAPS))

    def check_panel(self, panel, engine_instance, names):
        """Every query of the panel, its variables given values, returns at
        least one series, all of `engine_instance`, and names only metrics
        that Prometheus has."""
        for target in panel["targets"]:
            expr = target["expr"]
            self.assertIn('engine_instance=~"$engine_instance"', expr,
                          f"panel {panel['title']!r} ignores the engine instance chosen")
            for name in metric_names(expr):
                self.assertIn(name, names, f"panel {panel['title']!r}: no metric {name}")
            query = expr.replace("$engine_instance", re.escape(engine_instance)).replace(
                "$job", "vrxmemstat")
            self.assertNotIn("$", query, f"panel {panel['title']!r}: a variable left in {query}")
            try:
                result = eventually(f"panel {panel['title']!r}", lambda: self.prometheus.api(
                    "query", query=query)["result"], 20)
            except AssertionError:
                raise AssertionError(f"panel {panel['title']!r}: no series for {query}") from None
            self.assertEqual({r["metric"].get("engine_instance") for r in result},
                             {engine_instance}, query)

    def test_2_every_dashboard_panel_has_data(self):
        with open(DASHBOARD) as f:
            dashboard = json.load(f)
        # What Grafana needs to import it.
        self.assertIsInstance(dashboard["schemaVersion"], int)
        self.assertTrue(dashboard["title"] and dashboard["uid"])
        variables = {v["name"]: v for v in dashboard["templating"]["list"]}
        self.assertEqual(variables["datasource"]["type"], "datasource")
        self.assertEqual(variables["datasource"]["query"], "prometheus")
        # The engine instances that the variable offers are the fleet's.
        offered = variables["engine_instance"]["query"]["query"]
        metric = re.fullmatch(r"label_values\((\w+), engine_instance\)", offered).group(1)
        self.assertEqual(set(self.prometheus.api("label/engine_instance/values",
                                                 **{"match[]": metric})), set(HEAPS))
        names = set(self.prometheus.api("label/__name__/values"))
        every = list(panels(dashboard))
        self.assertEqual(len({p["id"] for p in every}), len(every), "panel ids repeat")
        for panel in every:
            place = panel["gridPos"]
            self.assertTrue(all(isinstance(place[k], int) for k in "hwxy"), panel["title"])
            self.assertLessEqual(place["x"] + place["w"], 24, panel["title"])
        queried = [p for p in every if p["type"] != "row"]
        self.assertGreaterEqual(len(queried), 10)
        for panel in queried:
            with self.subTest(panel=panel["title"]):
                self.assertEqual(panel["datasource"], {"type": "prometheus", "uid": "${datasource}"})
                self.assertTrue(panel["targets"])
                self.check_panel(panel, "beta", names)
        # The check itself tells a panel whose metric does not exist.
        broken = copy.deepcopy(queried[0])
        broken["targets"][0]["expr"] = 'vrx_memory_pool_currnt_bytes{engine_instance=~"$engine_instance"}'
        with self.assertRaises(AssertionError):
            self.check_panel(broken, "beta", names)

    def test_3_an_alert_is_delivered_and_resolved(self):
        near = int(HEAP_MAX * 0.95)
        gamma = self.instances["gamma"]
        gamma.write("instance.json", with_heap(near))
        firing = eventually("the heap alert delivered", lambda: self.webhook.alerts(
            "firing", alertname="VrxDatabaseHeapNearMax"), 60)
        self.assertEqual({a["labels"]["engine_instance"] for a in firing}, {"gamma"})
        self.assertEqual(firing[0]["labels"]["database"], "SALES")
        self.assertEqual(firing[0]["labels"]["severity"], "warning")
        gamma.write("instance.json", with_heap(HEAPS["gamma"]))
        resolved = eventually("the resolved notice", lambda: self.webhook.alerts(
            "resolved", alertname="VrxDatabaseHeapNearMax", engine_instance="gamma"), 60)
        self.assertEqual(resolved[0]["labels"]["database"], "SALES")

    def test_4_one_exporter_gone_is_its_own_up_only(self):
        self.assertEqual(self.exporters["beta"].stop(), 0)
        expected = {"alpha": 1.0, "beta": 0.0, "gamma": 1.0}
        eventually("beta's up at 0", lambda: self.by_engine_instance(
            'up{job="vrxmemstat"}') == expected, 30)
        self.assertEqual(self.by_engine_instance("vrx_memstat_up"), {"alpha": 1.0, "gamma": 1.0})


if __name__ == "__main__":
    unittest.main()
