"""vrxmemstat --listen as a scraper sees it: each scrape a fresh sample equal
to what --format prometheus writes, a failed collection still a valid
answer, concurrent scrapes sharing one collection, the paths and methods
it serves, and a clean end on SIGINT and SIGTERM."""
import signal
import socket
import subprocess
import threading
import unittest

from memstat_support import MEMSTAT, Exporter, Instance, demo, generated, samples

EXPORTER_OWN = ("vrx_memstat_up", "vrx_memstat_collect_duration_seconds")


def memory_samples(exposition):
    return {k: v for k, v in samples(exposition).items() if not k.startswith(EXPORTER_OWN)}


class ExporterTest(unittest.TestCase):
    def test_each_scrape_is_a_fresh_sample_and_a_failure_says_so(self):
        inst = Instance(self, demo())
        exporter = Exporter(inst)
        status, headers, body = exporter.get()
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/plain; version=0.0.4; charset=utf-8")
        once = inst.memstat("--format", "prometheus").stdout.decode()
        self.assertEqual(body[: len(once)], once, "the scrape is the file format, then its own")
        self.assertEqual(samples(body)["vrx_memstat_up"], 1)

        series = 'vrx_memory_pool_current_bytes{scope="database",database="SALES",pool="dbh"}'
        self.assertEqual(samples(body)[series], 34996224)
        data = demo()
        dbh = next(p for p in data["databases"][0]["pools"] if p["name"] == "dbh")
        dbh["current"] = 40000000
        inst.write("instance.json", data)
        self.assertEqual(samples(exporter.get()[2])[series], 40000000)

        inst.write("instance.json", dict(data, state="stopped"))
        status, _, body = exporter.get()
        self.assertEqual(status, 200)
        self.assertEqual(samples(body)["vrx_memstat_up"], 0)
        self.assertEqual(memory_samples(body), {}, "nothing of a failed collection is served")
        self.assertIn("is not started", exporter.stderr())

        inst.write("instance.json", data)
        self.assertEqual(samples(exporter.get()[2])["vrx_memstat_up"], 1)
        self.assertEqual(exporter.stop(), 0)

    def test_paths_and_methods(self):
        exporter = Exporter(Instance(self, demo()))
        status, headers, body = exporter.get("/")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
        self.assertIn('href="/metrics"', body)
        self.assertEqual(exporter.get("/metrics/extra")[0], 404)
        self.assertEqual(exporter.get("/favicon.ico")[0], 404)
        for method, path in (("POST", "/metrics"), ("PUT", "/"), ("DELETE", "/metrics"),
                             ("PATCH", "/x"), ("OPTIONS", "/metrics")):
            with self.subTest(method=method):
                status, headers, _ = exporter.get(path, method)
                self.assertEqual(status, 405)
                self.assertEqual(headers["Allow"], "GET, HEAD")
        status, headers, body = exporter.get("/metrics", "HEAD")
        self.assertEqual((status, body), (200, ""))
        self.assertGreater(int(headers["Content-Length"]), 0)

    def test_concurrent_scrapes_share_a_collection(self):
        inst = Instance(self, generated("--applications", "10000", "--databases", "8"))
        exporter = Exporter(inst, "--top", "5")
        scrapers, start, bodies = 16, threading.Barrier(16), []
        # Room for every scraper's connection request at once: a request
        # that finds the backlog full is retried by the client a second later.
        listening = subprocess.run(["ss", "-ltnH", f"sport = :{exporter.port}"],
                                   capture_output=True, check=True).stdout.split()
        self.assertGreaterEqual(int(listening[2]), scrapers, listening)

        def scrape():
            start.wait()
            bodies.append(exporter.get())

        threads = [threading.Thread(target=scrape) for _ in range(scrapers)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([b[0] for b in bodies], [200] * scrapers)
        durations = {samples(b[2])["vrx_memstat_collect_duration_seconds"] for b in bodies}
        # Each collection has a duration of its own; the scrapes that came
        # while one was under way answer with its exposition.
        self.assertLess(len(durations), scrapers // 2, durations)
        first = memory_samples(bodies[0][2])
        self.assertEqual(sum(1 for k in first if k.startswith("vrx_memory_database_applications")), 8)
        self.assertEqual(sum(v for k, v in first.items()
                             if k.startswith("vrx_memory_database_applications")), 10000)
        self.assertEqual(len({k.split('application="')[1].split('"')[0]
                              for k in first if 'application="' in k}), 5)

    def test_signals_end_it_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                inst = Instance(self, demo())
                exporter = Exporter(inst)
                self.assertEqual(exporter.get()[0], 200)
                self.assertEqual(exporter.stop(sig), 0)
                # The registry was never touched, and no block stays held
                # (Instance checks diag.log at the end of the test).
                self.assertEqual(inst.read("registry"), b"")

    def test_an_address_in_use_is_refused(self):
        inst = Instance(self, demo())
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            r = subprocess.run([MEMSTAT, "--listen", f"127.0.0.1:{port}"], capture_output=True,
                               env=inst.env(), timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertIn(f"cannot listen on 127.0.0.1:{port}", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
