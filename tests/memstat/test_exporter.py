"""vrxmemstat --listen as a scraper sees it: each scrape a fresh sample equal
to what --format prometheus writes, a failed collection still a valid
answer, concurrent scrapes sharing one collection, the paths and methods
it serves, pipelined requests, a request head over the limit, and a clean
end on SIGINT and SIGTERM."""
import json
import signal
import socket
import subprocess
import threading
import time
import unittest

from memstat_support import (MEMSTAT, Exporter, Instance, demo, exchange, generated,
                             http_responses, labels_first, log_records, samples)

# The exporter's own series, which every scrape has beside the sample's.
EXPORTER_OWN = ("vrx_memstat_", "process_")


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
        self.assertEqual([samples(body)[f"vrx_memstat_{c}_total"] for c in
                          ("scrapes", "collections", "collection_errors")], [3, 3, 1])
        self.assertIn("is not started", exporter.stderr())

        inst.write("instance.json", data)
        self.assertEqual(samples(exporter.get()[2])["vrx_memstat_up"], 1)
        self.assertEqual(exporter.stop(), 0)

    def test_constant_labels_are_first_on_every_sample_line(self):
        inst = Instance(self, demo())
        constant = 'engine_instance="a",site="x"'
        first = labels_first(constant)

        def check(body, openmetrics):
            lines = [line for line in body.splitlines() if line and not line.startswith("#")]
            self.assertTrue(lines)
            for line in lines:
                self.assertRegex(line, first)
            self.assertEqual(body.endswith("# EOF\n"), openmetrics)
            return samples(body)

        exporter = Exporter(inst, "--label", "engine_instance=a", "--label", "site=x")
        plain = samples(inst.memstat("--format", "prometheus").stdout.decode())
        for accept, openmetrics in (("text/plain", False), ("application/openmetrics-text", True)):
            with self.subTest(accept=accept):
                found = check(exporter.get(headers={"Accept": accept})[2], openmetrics)
                self.assertGreater(len(found), 100)
                for name in ("vrx_memstat_up", "vrx_memstat_collect_duration_seconds",
                             "vrx_memstat_scrapes_total", "process_resident_memory_bytes"):
                    self.assertIn(f"{name}{{{constant}}}", found)
                self.assertEqual(len([k for k in found if k.startswith("vrx_memstat_build_info{")]), 1)
                # The collection's series are the file format's, each with the labels.
                own = {k.replace(constant + ",", "").replace("{" + constant + "}", ""): v
                       for k, v in found.items() if not k.startswith(EXPORTER_OWN)}
                self.assertEqual(own, plain)
        inst.write("instance.json", dict(demo(), state="stopped"))
        self.assertEqual(check(exporter.get()[2], False)[f"vrx_memstat_up{{{constant}}}"], 0)
        self.assertEqual(exporter.stop(), 0)

        # A scrape that outwaits its collection is answered by the exporter
        # itself, with the labels too.
        inst = Instance(self, dict(demo(), snapshots={"instance": {"takeDelayMs": 1000}}))
        exporter = Exporter(inst, "--label", "engine_instance=a", "--label", "site=x",
                            "--collection-timeout", "0.3")
        self.assertEqual(check(exporter.get()[2], False)[f"vrx_memstat_up{{{constant}}}"], 0)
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

    def test_listeners_telemetry_path_and_log_format(self):
        inst = Instance(self, demo())
        version = inst.memstat("--version").stdout.decode().split()[-1]
        for log_format, parse in (("json", json.loads), ("logfmt", None)):
            with self.subTest(log_format=log_format):
                exporter = Exporter(inst, "--web.telemetry-path", "/probe/memory", "--log.format",
                                    log_format, addresses=("127.0.0.1:0", "127.0.0.1:0"))
                self.assertEqual(len(set(exporter.urls)), 2, exporter.urls)
                for url in exporter.urls:
                    self.assertRegex(url, r"^http://[^/]+:\d+/probe/memory$")
                    self.assertEqual(exporter.get(url=url)[0], 200)
                self.assertEqual(exporter.get("/metrics")[0], 404)
                status, _, landing = exporter.get("/")
                self.assertEqual(status, 200)
                self.assertIn('href="/probe/memory"', landing)
                self.assertIn(version, landing)
                self.assertEqual(exporter.stop(), 0)
                lines = exporter.stderr().splitlines()
                self.assertTrue(lines)
                for line in lines:
                    if parse:
                        self.assertEqual(list(parse(line))[:3], ["ts", "level", "msg"], line)
                    else:
                        self.assertRegex(line, r'^ts=\S+ level=(debug|info|warn|error) msg=', line)

    def test_the_log_level_filters_what_is_logged(self):
        # A collection that outlasts its timeout is logged at warn.
        inst = Instance(self, dict(demo(), snapshots={"instance": {"takeDelayMs": 1500}}))
        for level, shown in (("debug", {"info", "warn"}), ("info", {"info", "warn"}),
                             ("warn", {"warn"}), ("error", set())):
            with self.subTest(level=level):
                with socket.socket() as s:
                    s.bind(("127.0.0.1", 0))
                    port = s.getsockname()[1]
                exporter = Exporter(inst, "--log.level", level, "--collection-timeout", "0.5",
                                    addresses=(f"127.0.0.1:{port}",), announced="info" in shown)
                self.assertEqual(samples(exporter.get()[2])["vrx_memstat_up"], 0)
                self.assertEqual(exporter.stop(), 0)
                levels = {r.get("level") for r in exporter.records()}
                self.assertEqual(levels - {"debug"}, shown, exporter.stderr())

    def test_pipelined_requests_each_get_their_answer(self):
        exporter = Exporter(Instance(self, demo()))
        requests = (("GET", "/metrics", 200), ("POST", "/metrics", 405), ("HEAD", "/metrics", 200),
                    ("GET", "/nowhere", 404), ("GET", "/", 200))
        sent = b"".join(f"{method} {path} HTTP/1.1\r\nHost: test\r\nContent-Length: 0\r\n"
                        f"{'Connection: close' if i == len(requests) - 1 else 'X-Order: ' + str(i)}"
                        "\r\n\r\n".encode() for i, (method, path, _) in enumerate(requests))
        answers = http_responses(exchange(exporter.address, sent), [r[0] for r in requests])
        self.assertEqual([a[0] for a in answers], [r[2] for r in requests])
        self.assertEqual(samples(answers[0][2].decode())["vrx_memstat_up"], 1)
        self.assertEqual(answers[1][1]["allow"], "GET, HEAD")
        self.assertEqual(answers[2][2], b"", "HEAD has no body, and the next answer follows")
        self.assertIn(b'href="/metrics"', answers[4][2])

    def test_a_request_head_over_the_limit_is_refused_and_closed(self):
        # (limit option, one header's size, how many such headers, refused)
        cases = ((None, 8000, 1, False), (None, 20000, 1, True), (None, 1000, 40, True),
                 ("2048", 1500, 1, False), ("2048", 3000, 1, True), ("2048", 100, 30, True))
        for limit, size, count, refused in cases:
            with self.subTest(limit=limit, size=size, count=count):
                exporter = Exporter(Instance(self, demo()),
                                    *(("--web.max-request-head", limit) if limit else ()))
                # A refused head must close the connection by itself.
                head = b"GET /metrics HTTP/1.1\r\nHost: test\r\n" + b"".join(
                    b"X-Filler-%d: %s\r\n" % (i, b"f" * size) for i in range(count))
                if not refused:
                    head += b"Connection: close\r\n"
                answers = http_responses(exchange(exporter.address, head + b"\r\n"))
                self.assertEqual(len(answers), 1, answers)
                self.assertIn(answers[0][0], (431, 400) if refused else (200,))
                # Whatever one client sent, the next is served.
                self.assertEqual(exporter.get()[0], 200)
                self.assertEqual(exporter.stop(), 0)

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
        for flag in ("--web.listen-address", "--listen", "-l"):
            with self.subTest(flag=flag), socket.socket() as taken:
                taken.bind(("127.0.0.1", 0))
                taken.listen()
                port = taken.getsockname()[1]
                r = subprocess.run([MEMSTAT, flag, f"127.0.0.1:{port}"], capture_output=True,
                                   env=inst.env(), timeout=30)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")
                [record] = log_records(r.stderr.decode())
                self.assertEqual((record["level"], record["msg"], record["address"]),
                                 ("error", "cannot listen", f"127.0.0.1:{port}"))
                self.assertIn("in use", record["error"])

    def test_connections_beyond_the_limit_and_slow_heads(self):
        def connect(sent=b""):
            conn = socket.create_connection(("127.0.0.1", exporter.port), timeout=5)
            self.addCleanup(conn.close)
            conn.sendall(sent)
            return conn

        def closed_within(conn, seconds):
            """Whether the exporter closes `conn` within `seconds`, and what came first."""
            conn.settimeout(seconds)
            received = b""
            try:
                while chunk := conn.recv(65536):
                    received += chunk
            except socket.timeout:
                return False, received
            except ConnectionResetError:
                pass
            return True, received

        whole = b"GET /metrics HTTP/1.1\r\nHost: test\r\n\r\n"
        half = b"GET /metrics HTTP/1.1\r\nHost: te"
        # Two places, both taken by scrapes that wait for a slow collection:
        # a third connection is closed at once, unanswered.
        inst = Instance(self, dict(demo(), snapshots={"instance": {"takeDelayMs": 3000}}))
        exporter = Exporter(inst, "--web.max-connections", "2", "--collection-timeout", "5")
        waiting = [connect(whole) for _ in range(2)]
        time.sleep(0.3)
        self.assertEqual(closed_within(connect(whole), 0.5), (True, b""))
        for conn in waiting:
            closed, answer = closed_within(conn, 0.1)
            self.assertEqual((closed, answer), (False, b""), "a waiting scrape was cut off")
        exporter.stop()

        # Both places taken by heads still coming: a newcomer takes the place
        # of the older, and the other is closed at its head timeout.
        exporter = Exporter(Instance(self, demo()), "--web.max-connections", "2",
                            "--web.request-head-timeout", "1")
        older = connect(half)
        time.sleep(0.1)
        younger, opened = connect(half), time.monotonic()
        time.sleep(0.3)
        newcomer = connect(whole)
        self.assertTrue(newcomer.recv(64).startswith(b"HTTP/1.1 200"))
        self.assertEqual(closed_within(older, 0.5), (True, b""))
        self.assertTrue(closed_within(younger, 2)[0])
        self.assertGreater(time.monotonic() - opened, 0.9, "closed before its head timeout")
        self.assertEqual(exporter.get()[0], 200)
        self.assertEqual(exporter.stop(), 0)

if __name__ == "__main__":
    unittest.main()
