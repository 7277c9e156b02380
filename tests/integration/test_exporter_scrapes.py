"""What vrxmemstat's exporter answers, checked by the real components: both
expositions pass Prometheus' own parsers and carry the same sample,
Prometheus ingests OpenMetrics, gzip when asked, the self-metrics; and a
slow engine: a scrape answered at its collection timeout, one collection at
a time, the collections back once the engine is quick again, and an end on
SIGTERM within a second whatever is under way. The stand-in engine's
snapshots.instance.takeDelayMs makes the collections slow.

    python3 tests/integration/test_exporter_scrapes.py   (make test-integration)
"""
import gzip
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "memstat"))
from exporter_support import DBH, DBH_BYTES, Prometheus  # noqa: E402
from memstat_support import Exporter, Instance, demo, labels_first, samples  # noqa: E402

OPENMETRICS = "application/openmetrics-text; version=1.0.0; charset=utf-8"
TEXT = "text/plain; version=0.0.4; charset=utf-8"
# What Prometheus 2.42 asks for.
PROMETHEUS_ACCEPT = ("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                     "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
SELF_METRICS = ("vrx_memstat_up", "vrx_memstat_collect_duration_seconds", "vrx_memstat_build_info",
                "process_resident_memory_bytes", "process_virtual_memory_bytes",
                "process_open_fds", "process_max_fds", "process_cpu_seconds_total",
                "process_start_time_seconds", "vrx_memstat_scrapes_total",
                "vrx_memstat_collections_total", "vrx_memstat_collection_errors_total")
# A take slower than any collection timeout below, and the slack that the
# machine may add to an answer that is due at a moment.
DELAY_MS = 2000
SLACK = 0.8


def names(exposition):
    return {series.partition("{")[0] for series in samples(exposition)}


def memory(exposition):
    return {k: v for k, v in samples(exposition).items() if k.startswith("vrx_memory")}


def delayed(milliseconds):
    return dict(demo(), snapshots={"instance": {"takeDelayMs": milliseconds}})


class ExpositionTest(unittest.TestCase):
    def promtool(self, *args, stdin=None):
        r = subprocess.run(["promtool", *args], input=stdin, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())

    def check_openmetrics(self, exposition, folder):
        """promtool's backfill reads OpenMetrics with Prometheus' own parser,
        which wants a time stamp on every sample: one is added to each
        sample line, and nothing else changes."""
        stamped = [line if line.startswith("#") else line + " 1700000000"
                   for line in exposition.splitlines()]
        path = os.path.join(folder, "scrape.om")
        with open(path, "w") as f:
            f.write("\n".join(stamped) + "\n")
        self.promtool("tsdb", "create-blocks-from", "openmetrics", path,
                      os.path.join(folder, "blocks"))

    def test_both_formats_pass_and_carry_the_same_sample(self):
        inst = Instance(self, demo())
        exporter = Exporter(inst)
        status, headers, text = exporter.get()
        self.assertEqual((status, headers["Content-Type"]), (200, TEXT))
        self.promtool("check", "metrics", stdin=text.encode())
        for accept in (PROMETHEUS_ACCEPT, "application/openmetrics-text",
                       "text/plain;q=0.2, application/openmetrics-text;version=1.0.0;q=0.9"):
            with self.subTest(accept=accept):
                status, headers, om = exporter.get(headers={"Accept": accept})
                self.assertEqual((status, headers["Content-Type"]), (200, OPENMETRICS))
                self.assertTrue(om.endswith("\n# EOF\n"), om[-200:])
                self.assertEqual(om.count("# EOF"), 1)
                self.check_openmetrics(om, inst.dir)
                self.assertEqual(memory(om), memory(text))
                self.assertIn("# TYPE vrx_memstat_build info\n", om)
                self.assertIn("# TYPE vrx_memstat_scrapes counter\n", om)
        for accept in ("text/plain", "*/*", "application/json", "application/openmetrics-text;q=0"):
            with self.subTest(accept=accept):
                self.assertEqual(exporter.get(headers={"Accept": accept})[1]["Content-Type"], TEXT)

        for encodings in ("gzip", "deflate, gzip;q=0.9", "GZIP"):
            with self.subTest(encodings=encodings):
                status, headers, packed = exporter.fetch(headers={"Accept-Encoding": encodings})
                self.assertEqual((status, headers.get("Content-Encoding")), (200, "gzip"))
                self.assertEqual(memory(gzip.decompress(packed).decode()), memory(text))
        plain = exporter.get(headers={"Accept-Encoding": "identity"})[1]
        self.assertNotIn("Content-Encoding", plain)

    def test_constant_labels_pass_both_parsers_on_every_sample(self):
        inst = Instance(self, demo())
        exporter = Exporter(inst, "--label", "engine_instance=prod1", "--label", 'site=a "b" \\ c')
        constant = 'engine_instance="prod1",site="a \\"b\\" \\\\ c"'
        text = exporter.get()[2]
        self.promtool("check", "metrics", stdin=text.encode())
        om = exporter.get(headers={"Accept": PROMETHEUS_ACCEPT})[2]
        self.check_openmetrics(om, inst.dir)
        for body in (text, om):
            series = list(samples(body))
            self.assertGreater(len(series), 100)
            for name in series:
                self.assertRegex(name, labels_first(constant))
            self.assertLessEqual(set(SELF_METRICS), names(body))

    def test_every_scrape_has_the_self_metrics(self):
        inst = Instance(self, demo())
        exporter = Exporter(inst)
        first = samples(exporter.get()[2])
        second = samples(exporter.get(headers={"Accept": PROMETHEUS_ACCEPT})[2])
        for exposition in (first, second):
            self.assertLessEqual(set(SELF_METRICS), {k.partition("{")[0] for k in exposition})
        self.assertEqual(second["vrx_memstat_scrapes_total"],
                         first["vrx_memstat_scrapes_total"] + 1)
        build = [k for k in first if k.startswith("vrx_memstat_build_info{")]
        self.assertEqual(len(build), 1)
        self.assertRegex(build[0], r'version="[^"]+"')
        self.assertRegex(build[0], r'revision="[^"]+"')
        self.assertEqual(first[build[0]], 1)
        with open(f"/proc/{exporter.proc.pid}/limits") as f:
            soft = next(line.split()[3] for line in f if line.startswith("Max open files"))
        self.assertEqual(first["process_max_fds"], float(soft))
        self.assertGreater(first["process_resident_memory_bytes"], 1 << 20)
        self.assertLess(abs(first["process_start_time_seconds"] - time.time()), 120)
        self.assertLess(first["process_open_fds"], 64)

    def test_prometheus_ingests_openmetrics(self):
        inst = Instance(self, demo())
        # The constant label reaches Prometheus under its own name, beside
        # the target's job and instance.
        exporter = Exporter(inst, "--label", "engine_instance=prod1")
        prometheus = Prometheus(self, inst, exporter)
        prometheus.eventually("the first scrape", DBH, [DBH_BYTES])
        self.assertEqual(prometheus.query("vrx_memstat_build_info"), [1])
        # Every series but those that Prometheus makes of each scrape.
        self.assertEqual(prometheus.query('count({job="vrxmemstat", engine_instance!="prod1", '
                                          '__name__!~"up|scrape_.+"})'), [])
        self.assertGreater(prometheus.query('count({engine_instance="prod1"})')[0], 100)
        self.assertEqual(prometheus.query('vrx_memstat_up{engine_instance="prod1",'
                                          f'instance="{exporter.address}"}}'), [1])
        # Only an OpenMetrics scrape knows an info family or a counter's name
        # without its _total.
        metadata = prometheus.api("targets/metadata", match_target='{job="vrxmemstat"}')
        types = {m["metric"]: m["type"] for m in metadata}
        self.assertEqual((types.get("vrx_memstat_build"), types.get("vrx_memstat_scrapes")),
                         ("info", "counter"), types)
        self.assertEqual(prometheus.query('up{job="vrxmemstat"}'), [1])
        self.assertEqual(exporter.stop(), 0)


class SlowCollectionTest(unittest.TestCase):
    def timed(self, exporter, **options):
        start = time.monotonic()
        status, headers, body = exporter.get(**options)
        return time.monotonic() - start, status, body

    def test_a_slow_collection_is_answered_at_its_timeout(self):
        # options, the scrape's timeout header, and the timeout that holds
        cases = ((("--collection-timeout", "1"), None, 1.0),
                 ((), "1.5", 1.0),
                 (("--collection-timeout", "0.6"), "10", 0.6),
                 (("--collection-timeout", "5"), "1.25", 0.75))
        for args, header, timeout in cases:
            with self.subTest(args=args, header=header):
                inst = Instance(self, delayed(DELAY_MS))
                exporter = Exporter(inst, *args)
                took, status, body = self.timed(exporter, headers={
                    "X-Prometheus-Scrape-Timeout-Seconds": header} if header else {})
                self.assertEqual(status, 200)
                self.assertGreaterEqual(took, timeout * 0.9)
                self.assertLess(took, timeout + SLACK)
                self.assertEqual(samples(body)["vrx_memstat_up"], 0)
                self.assertEqual(memory(body), {}, "no pool series without a collection")
                self.assertLessEqual(set(SELF_METRICS), names(body))
                self.assertTrue([r for r in exporter.records() if r.get("level") == "warn"],
                                exporter.stderr())

    def test_one_collection_at_a_time_and_back_when_the_engine_is(self):
        inst = Instance(self, delayed(DELAY_MS))
        exporter = Exporter(inst, "--collection-timeout", "1")
        answers, lock, slow_until = [], threading.Lock(), time.monotonic() + 4

        def scrape_while_slow():
            while time.monotonic() < slow_until:
                took, status, body = self.timed(exporter)
                with lock:
                    answers.append((took, status, samples(body)["vrx_memstat_up"]))

        started = time.monotonic()
        scrapers = [threading.Thread(target=scrape_while_slow) for _ in range(4)]
        for t in scrapers:
            t.start()
        for t in scrapers:
            t.join(30)
        slow_phase = time.monotonic() - started
        self.assertEqual({a[1] for a in answers}, {200})
        self.assertLess(max(a[0] for a in answers), 1 + SLACK, answers)
        self.assertIn(0, [a[2] for a in answers])

        inst.write("instance.json", demo())
        quick, after = [], 0
        deadline = time.monotonic() + 10
        while len(quick) < 3:
            took, status, body = self.timed(exporter)
            found, after = samples(body), after + 1
            if found["vrx_memstat_up"] == 1 or quick:
                quick.append((took, found))
            self.assertLess(time.monotonic(), deadline, "the collections did not come back")
        scraped = len(answers) + after
        for took, found in quick[1:]:
            self.assertEqual((found["vrx_memstat_up"], found[DBH]), (1, DBH_BYTES))
            self.assertLess(took, 1)
        last = quick[-1][1]
        # The slow collections, none started while another ran, and then no
        # more than one for each scrape.
        slow_collections = int(slow_phase / (DELAY_MS / 1000)) + 2
        self.assertLessEqual(last["vrx_memstat_collections_total"],
                             slow_collections + after,
                             {k: v for k, v in last.items() if k.endswith("_total")})
        self.assertGreater(len(answers), slow_collections + 4, "too few scrapes to tell")
        self.assertIn(last["vrx_memstat_scrapes_total"], (scraped - 1, scraped))
        self.assertEqual(exporter.stop(), 0)

    def test_sigterm_ends_it_within_a_second_whatever_is_under_way(self):
        def waiting_scrape(exporter):
            def scrape():
                try:
                    exporter.get(timeout=20)
                except OSError:
                    pass  # the end closes it
            threading.Thread(target=scrape, daemon=True).start()

        def half_a_request(exporter):
            conn = socket.create_connection(("127.0.0.1", exporter.port))
            self.addCleanup(conn.close)
            conn.sendall(b"GET /metrics HTTP/1.1\r\nHost: te")

        def idle_connection(exporter):
            conn = socket.create_connection(("127.0.0.1", exporter.port))
            self.addCleanup(conn.close)

        for name, client in (("a scrape waiting for a slow collection", waiting_scrape),
                             ("half a request", half_a_request),
                             ("an idle connection", idle_connection)):
            with self.subTest(name):
                inst = Instance(self, delayed(20000))
                exporter = Exporter(inst, "--collection-timeout", "30")
                client(exporter)
                time.sleep(0.5)
                start = time.monotonic()
                self.assertEqual(exporter.stop(signal.SIGTERM), 0)
                self.assertLess(time.monotonic() - start, 1.0)


if __name__ == "__main__":
    unittest.main()
