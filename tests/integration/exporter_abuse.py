"""vrxmemstat's exporter under abuse, all at once for 30 s on 127.0.0.1: 200
connections that send their request a byte a second, 4 that send a GET with
100,000 headers of 1 KB, connections opened and closed as fast as one thread
can, and 1,000 idle connections held open against an exporter whose
RLIMIT_NOFILE is 256; meanwhile an honest scraper scrapes once a second with
a 5 s timeout, and the exporter's memory and descriptors are sampled. Then
SIGTERM in the middle of it. It asserts that at least 99 % of the honest
scrapes succeed, that the resident memory stays within twice its idle value
and 16 MiB, that the descriptors stay below the limit and that the exporter
ends within a second with status 0; and it prints the figures, a line each
(docs/performance.md has those of a run).

    python3 tests/integration/exporter_abuse.py   (make test-integration)

The attacker is bounded in connections, reconnections, bytes and time, and
closes all it opened, even when a check fails.
"""
import http.client
import os
import resource
import selectors
import signal
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "memstat"))
from memstat_support import Exporter, Instance, demo  # noqa: E402

ATTACK_SECONDS = 30
EXPORTER_FDS = 256
SLOW_CONNECTIONS = 200
IDLE_CONNECTIONS = 1000
HUGE_SENDERS, HUGE_HEADERS = 4, 100_000
# Bounds on the attacker itself.
MAX_RECONNECTS = 60_000
MAX_FLOOD = 300_000
MIB = 1 << 20

SLOW_REQUEST = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"s" * 4096
HEADER_BATCH = 64  # headers of 1 KB per send


def rst_close(sock):
    """Closes with a reset, so that the flood leaves no TIME_WAIT behind to
    use up the loopback's ports."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class Attack:
    """The attackers, each a thread, until `deadline`."""

    def __init__(self, address, deadline):
        host, port = address.rsplit(":", 1)
        self.target, self.deadline = (host, int(port)), deadline
        self.lock = threading.Lock()
        self.counts = {"slow opened": 0, "slow closed by exporter": 0, "idle opened": 0,
                       "idle closed by exporter": 0, "flood": 0, "flood refused": 0,
                       "huge requests": 0, "huge cut": 0, "huge stalled": 0, "huge max bytes": 0,
                       "huge 431": 0}
        self.threads = [threading.Thread(target=self.hold, daemon=True),
                        threading.Thread(target=self.flood, daemon=True)]
        self.threads += [threading.Thread(target=self.huge_heads, daemon=True)
                         for _ in range(HUGE_SENDERS)]

    def count(self, key, n=1):
        with self.lock:
            self.counts[key] += n

    def start(self):
        for t in self.threads:
            t.start()

    def join(self):
        for t in self.threads:
            t.join(timeout=max(1, self.deadline - time.monotonic() + 10))
        return [t for t in self.threads if t.is_alive()]

    def hold(self):
        """The slow and the idle connections, one selector for all: the slow
        ones get a byte a second; a connection that the exporter closes is
        opened again at the next second."""
        selector = selectors.DefaultSelector()
        sent = {}  # socket -> bytes of SLOW_REQUEST sent, or None for an idle one
        reconnects, waiting = 0, [("slow", SLOW_CONNECTIONS), ("idle", IDLE_CONNECTIONS)]

        def open_one(kind):
            sock = socket.socket()
            sock.setblocking(False)
            sock.connect_ex(self.target)
            selector.register(sock, selectors.EVENT_READ)
            sent[sock] = 0 if kind == "slow" else None
            self.count(f"{kind} opened")

        try:
            tick = time.monotonic()
            while time.monotonic() < self.deadline:
                if time.monotonic() >= tick:
                    tick += 1
                    for kind, n in waiting:
                        for _ in range(min(n, MAX_RECONNECTS - reconnects)):
                            open_one(kind)
                            reconnects += 1
                    waiting = []
                    for sock, at in list(sent.items()):
                        if at is not None and at < len(SLOW_REQUEST):
                            try:
                                sent[sock] += sock.send(SLOW_REQUEST[at:at + 1])
                            except (BlockingIOError, OSError):
                                pass  # not connected yet, or closed: the selector tells
                for key, _ in selector.select(timeout=max(0.0, min(0.2, tick - time.monotonic()))):
                    sock = key.fileobj
                    try:
                        if sock.recv(65536):
                            continue  # an answer (431, 408) before the close
                    except BlockingIOError:
                        continue
                    except OSError:
                        pass
                    kind = "idle" if sent[sock] is None else "slow"
                    self.count(f"{kind} closed by exporter")
                    selector.unregister(sock)
                    del sent[sock]
                    sock.close()
                    waiting.append((kind, 1))
        finally:
            for sock in sent:
                sock.close()
            selector.close()

    def flood(self):
        """Connections opened and closed as fast as this thread can."""
        while time.monotonic() < self.deadline and self.counts["flood"] < MAX_FLOOD:
            sock = socket.socket()
            sock.settimeout(1)
            try:
                sock.connect(self.target)
            except OSError:
                self.count("flood refused")
            finally:
                rst_close(sock)
            self.count("flood")

    def huge_heads(self):
        """GETs with 100,000 headers of 1 KB: how much the exporter takes
        before it refuses one, and whether it answers 431."""
        batch = b"".join(b"X-Padding-%05d: %s\r\n" % (i, b"p" * 1004) for i in range(HEADER_BATCH))
        while time.monotonic() < self.deadline:
            self.count("huge requests")
            sock, sent = socket.socket(), 0
            sock.settimeout(5)
            try:
                sock.connect(self.target)
                sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                for _ in range(HUGE_HEADERS // HEADER_BATCH):
                    if time.monotonic() >= self.deadline:
                        break
                    sock.sendall(batch)
                    sent += len(batch)
            except socket.timeout:
                self.count("huge stalled")
            except OSError:
                self.count("huge cut")
                try:
                    if sock.recv(64).startswith(b"HTTP/1.1 431"):
                        self.count("huge 431")
                except OSError:
                    pass
            finally:
                sock.close()
            with self.lock:
                self.counts["huge max bytes"] = max(self.counts["huge max bytes"], sent)


class Watch:
    """The honest scraper and the samples of the exporter's memory and
    descriptors, until `until`."""

    def __init__(self, exporter, until):
        self.exporter, self.until = exporter, until
        self.scrapes, self.rss, self.fds = [], [], []
        self.threads = [threading.Thread(target=self.schedule, daemon=True),
                        threading.Thread(target=self.sample, daemon=True)]

    def start(self):
        for t in self.threads:
            t.start()

    def join(self):
        for t in self.threads:
            t.join(timeout=max(1, self.until - time.monotonic() + 10))

    def schedule(self):
        """A scrape each second, on time even when the one before hangs."""
        scrapers, due = [], time.monotonic()
        while due < self.until:
            scrapers.append(threading.Thread(target=self.scrape, daemon=True))
            scrapers[-1].start()
            due += 1
            time.sleep(max(0.0, due - time.monotonic()))
        for t in scrapers:
            t.join(timeout=10)

    def scrape(self):
        start = time.monotonic()
        conn = http.client.HTTPConnection(self.exporter.address, timeout=5)
        try:
            conn.request("GET", "/metrics")
            response = conn.getresponse()
            body = response.read()
            ok = response.status == 200 and b"\nvrx_memstat_up 1\n" in body
            self.scrapes.append((ok, time.monotonic() - start, response.status))
        except OSError as e:
            self.scrapes.append((False, time.monotonic() - start, repr(e)))
        finally:
            conn.close()

    def sample(self):
        pid = self.exporter.proc.pid
        while time.monotonic() < self.until:
            rss, fds = resident(pid), open_fds(pid)
            if rss is not None:
                self.rss.append(rss)
            if fds is not None:
                self.fds.append(fds)
            time.sleep(0.1)


def resident(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return None


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def lowered_fd_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (EXPORTER_FDS, EXPORTER_FDS))


class AbuseTest(unittest.TestCase):
    def setUp(self):
        # Room for every connection of the attack in this process.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        needed = SLOW_CONNECTIONS + IDLE_CONNECTIONS + HUGE_SENDERS + 256
        if soft < needed:
            if hard != resource.RLIM_INFINITY and hard < needed:
                self.skipTest(f"the attack needs {needed} descriptors; the hard limit is {hard}")
            resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

    def test_the_exporter_holds_under_abuse(self):
        inst = Instance(self, demo())
        exporter = Exporter(inst, preexec_fn=lowered_fd_limit)
        for _ in range(3):  # the memory of a few collections counts as idle
            self.assertEqual(exporter.get()[0], 200)
        idle = 0
        for _ in range(5):
            time.sleep(0.1)
            idle = max(idle, resident(exporter.proc.pid))

        start = time.monotonic()
        # The attack goes on until the end is seen, whatever the scrapes wait for.
        attack = Attack(exporter.address, start + ATTACK_SECONDS + 15)
        watch = Watch(exporter, start + ATTACK_SECONDS)
        attack.start()
        watch.start()
        try:
            watch.join()
            # SIGTERM while every attacker is still at it.
            term = time.monotonic()
            exporter.proc.send_signal(signal.SIGTERM)
            try:
                status = exporter.proc.wait(timeout=10)
            except Exception:
                status = None
            ended = time.monotonic() - term
        finally:
            attack.deadline = time.monotonic()
            stuck = attack.join()

        good = sum(1 for s in watch.scrapes if s[0])
        bound = 2 * idle + 16 * MIB
        c = attack.counts
        figures = (
            f"honest scrapes: {good} of {len(watch.scrapes)} succeeded "
            f"({100 * good / max(1, len(watch.scrapes)):.1f} %), slowest "
            f"{max((s[1] for s in watch.scrapes), default=0):.3f} s",
            f"exporter resident memory: idle {idle / MIB:.1f} MiB, peak "
            f"{max(watch.rss, default=0) / MIB:.1f} MiB (bound {bound / MIB:.1f} MiB)",
            f"exporter open descriptors: peak {max(watch.fds, default=0)} "
            f"(limit {EXPORTER_FDS})",
            f"slow connections: {c['slow opened']} opened, {c['slow closed by exporter']} "
            "closed by the exporter",
            f"idle connections: {c['idle opened']} opened, {c['idle closed by exporter']} "
            "closed by the exporter",
            f"huge heads: {c['huge requests']} requests, {c['huge cut']} cut, {c['huge 431']} "
            f"answered 431, {c['huge stalled']} stalled 5 s, at most "
            f"{c['huge max bytes'] / MIB:.2f} MiB sent before the cut",
            f"connection flood: {c['flood']} connections, "
            f"{c['flood refused']} refused or timed out",
            f"end on SIGTERM: {ended:.3f} s, exit status {status}")
        print("\n" + "\n".join(figures), flush=True)

        failures = [s for s in watch.scrapes if not s[0]]
        self.assertFalse(stuck, "an attacker did not stop")
        self.assertEqual(len(watch.scrapes), ATTACK_SECONDS)
        self.assertGreaterEqual(good, 0.99 * len(watch.scrapes), failures)
        self.assertLessEqual(max(watch.rss), bound)
        self.assertLess(max(watch.fds), EXPORTER_FDS)
        self.assertEqual(status, 0, exporter.stderr()[-2000:])
        self.assertLess(ended, 1.0)


if __name__ == "__main__":
    unittest.main()
