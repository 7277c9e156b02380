#!/usr/bin/env python3
"""Soaks vrxmemstat's exporter mode: N scrapers, each on a keep-alive
connection, against a generated instance for a bounded time, in three
equal phases: steady; instance.json replaced every 0.2 s with one of two
versions; engine faults switched on and off every second. Prints the
scrapes, failures, latencies, the exporter's RSS and descriptors, and a
Markdown table for docs/performance.md; exits 1 when a target misses:

- no failed scrape (a collection that fails is a successful scrape that
  says vrx_memstat_up 0);
- RSS after warm-up grows by less than 5%;
- open descriptors stay flat;
- the replacement phase sees both versions, the fault phase both up=0 and
  up=1;
- the exporter ends with status 0 on SIGTERM.

    scripts/soak.py [--build build] [--seconds 60] [--scrapers 16] [--applications 10000]

Everything runs on 127.0.0.1 in a temporary directory, removed at the end.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

RSS_GROWTH_LIMIT = 5.0  # percent, after warm-up
# The listening socket, the log and the library's own stay open; each
# scraper's connection comes and goes (the server closes a keep-alive
# connection after 5 requests), so a few can be open at any sample.
FD_TOLERANCE = 40
WARM_UP_SECONDS = 5
WARM_UP_COLLECTIONS = 5000
SERIES = 'vrx_memory_pool_current_bytes{scope="database",database="'


def status_of(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1))


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Soak:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.instance = os.path.join(work, "instance.json")
        shape = ["--applications", str(args.applications)]
        subprocess.run([os.path.join(args.build, "bin", "vrxmkinstance"), *shape, "-o",
                        self.instance], check=True, timeout=120)
        with open(self.instance) as f:
            self.base = json.load(f)
        self.database = self.base["databases"][0]["name"]
        self.pool = self.base["databases"][0]["pools"][0]
        self.versions = []
        for size in (111111, 222222):
            data = json.loads(json.dumps(self.base))
            data["databases"][0]["pools"][0]["current"] = size
            self.versions.append(json.dumps(data))
        faulty = json.loads(json.dumps(self.base))
        self.faults = [json.dumps(dict(faulty, state="stopped")),
                       json.dumps(dict(faulty, snapshots={"application": {"takeRc": -1}})),
                       json.dumps(self.base)]
        self.lock = threading.Lock()
        self.results = []  # (phase, seconds, failed, up, value of the chosen series)
        self.phase = None
        self.stop = threading.Event()

    def replace(self, text):
        with open(self.instance + ".new", "w") as f:
            f.write(text)
        os.rename(self.instance + ".new", self.instance)

    def start_exporter(self):
        self.log = os.path.join(self.work, "exporter.log")
        env = dict(os.environ, VRX_INSTANCE_DIR=self.work)
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                [os.path.join(self.args.build, "bin", "vrxmemstat"), "--web.listen-address",
                 "127.0.0.1:0"],
                stdout=subprocess.DEVNULL, stderr=log, env=env)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(self.log) as f:
                found = re.search(r"msg=\"?listening\"? .*url=http://([\d.]+):(\d+)/", f.read())
            if found:
                self.host, self.port = found.group(1), int(found.group(2))
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise SystemExit("soak: the exporter did not start")

    def scrape(self, conn):
        conn.request("GET", "/metrics")
        response = conn.getresponse()
        body = response.read().decode()
        if response.status != 200:
            raise ValueError(f"status {response.status}")
        # A whole exposition ends with the exporter's own counters.
        if not re.search(r"^vrx_memstat_collection_errors_total \d+\n\Z", body, re.M):
            raise ValueError("the exposition does not end with the exporter's own series")
        took = re.search(r"^vrx_memstat_collect_duration_seconds (\S+)$", body, re.M)
        if took is None:
            raise ValueError("no vrx_memstat_collect_duration_seconds")
        up = re.search(r"^vrx_memstat_up (\d)$", body, re.M)
        if up is None:
            raise ValueError("no vrx_memstat_up")
        value = re.search("^" + re.escape(SERIES + self.database) + r'",pool="[^"]*"} (\d+)$',
                          body, re.M)
        return int(up.group(1)), value and int(value.group(1)), took.group(1)

    def scraper(self, deadline):
        conn = None
        while not self.stop.is_set() and time.monotonic() < deadline:
            started = time.monotonic()
            phase = self.phase
            try:
                if conn is None:
                    conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
                up, value, took = self.scrape(conn)
                failed = None
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # The server closed a keep-alive connection: reconnect and retry.
                conn.close()
                conn = None
                continue
            except (OSError, ValueError, http.client.HTTPException) as e:
                up = value = took = None
                failed = repr(e)
                if conn is not None:
                    conn.close()
                conn = None
            # A scrape across a change of phase belongs to neither.
            if phase != self.phase:
                phase = None
            with self.lock:
                self.results.append((phase, time.monotonic() - started, failed, up, value, took))
        if conn is not None:
            conn.close()

    def changer(self, deadline, phase_seconds):
        """Phase 2 replaces the instance, phase 3 switches faults."""
        begin = time.monotonic()
        n = 0
        while not self.stop.is_set() and time.monotonic() < deadline:
            elapsed = time.monotonic() - begin
            phase = min(3, 1 + int(elapsed // phase_seconds))
            if phase != self.phase:
                self.phase = phase
                if phase == 3:
                    n = 0
            if phase == 2:
                self.replace(self.versions[n % 2])
                n += 1
                time.sleep(0.2)
            elif phase == 3:
                self.replace(self.faults[n % 3])
                n += 1
                time.sleep(1.0)
            else:
                time.sleep(0.05)
        self.replace(json.dumps(self.base))

    def run(self):
        self.start_exporter()
        pid = self.proc.pid
        # Warm-up, first on a small instance: the stand-in engine remembers
        # its last 4096 block releases (to tell a double release), a record
        # that fills over about 3,000 collections and then stays the same
        # size; a small instance fills it in seconds.
        small = subprocess.run([os.path.join(self.args.build, "bin", "vrxmkinstance"),
                                "--applications", "10"], check=True, capture_output=True,
                               timeout=60).stdout.decode()
        self.replace(small)
        conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
        until = time.monotonic() + 30
        for _ in range(WARM_UP_COLLECTIONS):
            if time.monotonic() > until:
                break
            conn.request("GET", "/metrics")
            conn.getresponse().read()
        conn.close()
        self.replace(json.dumps(self.base))
        # Then every scraper at once on the large instance, so that each of
        # the server's workers and buffers is in use before RSS is read.
        self.phase = 0
        warm = [threading.Thread(target=self.scraper, args=(time.monotonic() + WARM_UP_SECONDS,))
                for _ in range(self.args.scrapers)]
        for t in warm:
            t.start()
        for t in warm:
            t.join(timeout=60)
        if any(r[2] for r in self.results):
            print("soak: warm-up scrapes failed:", [r[2] for r in self.results if r[2]][:3])
        self.results.clear()
        rss_start, fds = status_of(pid), []
        rss = [rss_start]
        self.phase = 1
        begin = time.monotonic()
        deadline = begin + self.args.seconds
        threads = [threading.Thread(target=self.scraper, args=(deadline,))
                   for _ in range(self.args.scrapers)]
        threads.append(threading.Thread(target=self.changer,
                                        args=(deadline, self.args.seconds / 3)))
        for t in threads:
            t.start()
        while time.monotonic() < deadline:
            rss.append(status_of(pid))
            fds.append(descriptors(pid))
            time.sleep(0.5)
        self.stop.set()
        for t in threads:
            t.join(timeout=60)
        wall = time.monotonic() - begin
        rss_end = status_of(pid)
        self.proc.send_signal(signal.SIGTERM)
        try:
            exit_status = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            exit_status = "killed after 30 s"
        return self.report(wall, rss_start, rss_end, max(rss), fds, exit_status,
                           any(t.is_alive() for t in threads))

    def report(self, wall, rss_start, rss_end, rss_peak, fds, exit_status, hung):
        misses = []
        results = self.results
        failed = [r for r in results if r[2]]
        ms = sorted(r[1] * 1000 for r in results if not r[2])

        def quantile(values, q):
            return values[min(len(values) - 1, int(q * len(values)))] if values else float("nan")

        growth = 100.0 * (rss_end - rss_start) / rss_start
        print(f"soak: {self.args.scrapers} scrapers, {wall:.1f} s after {WARM_UP_SECONDS} s of "
              f"warm-up, {self.args.applications} applications")
        print(f"scrapes: {len(results)} ({len(results) / wall:.1f}/s), failed: {len(failed)}")
        for f in failed[:5]:
            print(f"  failed in phase {f[0]}: {f[2]}")
        print(f"latency ms: p50 {quantile(ms, 0.5):.1f}, p99 {quantile(ms, 0.99):.1f}, "
              f"max {ms[-1] if ms else float('nan'):.1f}")
        print(f"collections: {len({r[5] for r in results if r[5]})} distinct durations seen")
        print(f"RSS KiB: after warm-up {rss_start}, end {rss_end}, peak {rss_peak}, "
              f"growth {growth:+.1f}%")
        print(f"descriptors: min {min(fds)}, max {max(fds)}")
        rows = []
        for phase, name in ((1, "steady"), (2, "instance.json replaced every 0.2 s"),
                            (3, "engine faults switched every 1 s")):
            mine = [r for r in results if r[0] == phase]
            good = sorted(r[1] * 1000 for r in mine if not r[2])
            ups = [r[3] for r in mine if not r[2]]
            values = {r[4] for r in mine if not r[2] and r[4] is not None}
            print(f"phase {phase} ({name}): {len(mine)} scrapes, "
                  f"{sum(1 for r in mine if r[2])} failed, p50 {quantile(good, 0.5):.1f} ms, "
                  f"p99 {quantile(good, 0.99):.1f} ms, up=1 {ups.count(1)}, up=0 {ups.count(0)}, "
                  f"values of {self.database}'s first pool: {sorted(values)}")
            rows.append(f"| {name} | {len(mine)} | {sum(1 for r in mine if r[2])} | "
                        f"{quantile(good, 0.5):.1f} | {quantile(good, 0.99):.1f} | "
                        f"{ups.count(1)} / {ups.count(0)} |")
            if phase == 2 and not {111111, 222222} <= values:
                misses.append("the replacement phase did not see both versions")
            if phase == 3 and not (ups.count(0) and ups.count(1)):
                misses.append("the fault phase did not see both up=0 and up=1")
        print(f"exporter exit status on SIGTERM: {exit_status}")
        print("\n| phase | scrapes | failed | p50 ms | p99 ms | up=1 / up=0 |\n|---|---|---|---|---|---|")
        print("\n".join(rows))
        if failed:
            misses.append(f"{len(failed)} scrapes failed")
        if growth >= RSS_GROWTH_LIMIT:
            misses.append(f"RSS grew by {growth:.1f}% after warm-up")
        if max(fds) - min(fds) > FD_TOLERANCE:
            misses.append(f"descriptors went from {min(fds)} to {max(fds)}")
        if exit_status != 0:
            misses.append(f"the exporter's exit status on SIGTERM was {exit_status}")
        if hung:
            misses.append("a scraper thread did not end")
        for miss in misses:
            print(f"soak: MISSED: {miss}")
        if not misses:
            print("soak: every target met")
        return 1 if misses else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--scrapers", type=int, default=16)
    parser.add_argument("--applications", type=int, default=10000)
    args = parser.parse_args()
    if not 3 <= args.seconds <= 3600 or not 1 <= args.scrapers <= 256:
        parser.error("--seconds from 3 to 3600, --scrapers from 1 to 256")
    work = tempfile.mkdtemp(prefix="vrxsoak-")
    soak = None
    try:
        soak = Soak(args, work)
        return soak.run()
    finally:
        if soak is not None and getattr(soak, "proc", None) and soak.proc.poll() is None:
            soak.proc.kill()
            soak.proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
