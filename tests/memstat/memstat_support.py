"""Instance directories, runs of the built programs and monitor streams for
the vrxmemstat tests. ctest passes the paths in the environment; run by hand,
the defaults point into the source tree's build/."""
import http.client
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time

SOURCE = os.environ.get("VRX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
_BIN = os.path.join(SOURCE, "build", "bin")
MEMSTAT = os.environ.get("VRX_MEMSTAT", os.path.join(_BIN, "vrxmemstat"))
MTRK = os.environ.get("VRX_PROGRAM", os.path.join(_BIN, "vrxmtrk"))
MKINSTANCE = os.environ.get("VRX_MKINSTANCE", os.path.join(_BIN, "vrxmkinstance"))
DEMO = os.environ.get("VRX_DEMO_DIR", os.path.join(SOURCE, "standin", "demo"))
CLOCK = "2026-12-06 20:05:39"
with open(os.path.join(SOURCE, "docs", "vrxmemstat.schema.json")) as f:
    SCHEMA = json.load(f)


def demo():
    with open(os.path.join(DEMO, "instance.json")) as f:
        return json.load(f)


def generated(*shape):
    """An instance of vrxmkinstance's of the given shape, as data."""
    return json.loads(subprocess.run([MKINSTANCE, *shape], check=True, capture_output=True).stdout)


def documents(out):
    """The JSON documents that follow one another in `out`."""
    text, docs, at = out.decode(), [], 0
    while (at := re.compile(r"\s*").match(text, at).end()) < len(text):
        doc, at = json.JSONDecoder().raw_decode(text, at)
        docs.append(doc)
    return docs


class Instance:
    """A fresh instance directory for one test, removed after it; whatever
    ran in it must not have left a block unreleased."""

    def __init__(self, test, data):
        self.test, self.dir = test, tempfile.mkdtemp(prefix="vrxmemstat-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        test.addCleanup(lambda: test.assertNotIn(b"Memory block not released", self.read("diag.log")))
        self.write("instance.json", data)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, content):
        """Replaces the file at once, as a running sample may read it."""
        if isinstance(content, dict):
            content = json.dumps({"clock": CLOCK, **content}).encode()
        elif isinstance(content, str):
            content = content.encode()
        with open(self.path(name + ".new"), "wb") as f:
            f.write(content)
        os.rename(self.path(name + ".new"), self.path(name))

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def env(self, extra=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LANG", "LC_"))}
        return dict(env, VRX_INSTANCE_DIR=self.dir, LC_ALL="C", **(extra or {}))

    def run(self, program, *args, status=0, preexec_fn=None, env_extra=None):
        r = subprocess.run([program, *args], capture_output=True, env=self.env(env_extra),
                           preexec_fn=preexec_fn, timeout=60)
        if status is not None:
            self.test.assertEqual(r.returncode, status, r.stderr.decode(errors="replace"))
        return r

    def memstat(self, *args, **options):
        return self.run(MEMSTAT, *args, **options)

    def start(self, *args):
        """A run in the background; one still running when the test ends is killed."""
        run = subprocess.Popen([MEMSTAT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=self.env())
        self.test.addCleanup(lambda: (run.kill(), run.communicate()))
        return run


# Monitor streams as the engine lays them out (engine.md, section 8): an
# element is its data size (u32), type (u16) and identifier (u16), then the data.
def element(kind, ident, data):
    return struct.pack("<IHH", len(data), kind, ident) + data


def group(ident, *parts):
    return element(1, ident, b"".join(parts))


def text(ident, value):
    return element(2, ident, value)


def u32(ident, value):
    return element(3, ident, struct.pack("<I", value))


def u64(ident, value):
    return element(4, ident, struct.pack("<q", value))


def pool(ident, current=None, maximum=None, high_water=None, buffer_pool=None):
    """A pool element; without `ident` it lacks its number (a damaged stream)."""
    parts = [] if ident is None else [u32(686, ident)]
    parts += [u64(e, v) for e, v in ((687, current), (688, maximum), (689, high_water)) if v is not None]
    return group(40, *parts, *([text(874, buffer_pool)] if buffer_pool is not None else []))


class Exporter:
    """vrxmemstat --listen on a free port of the loopback address, for one
    test; its standard error goes to a file, so that a long run never blocks
    on a full pipe."""

    def __init__(self, inst, *args, address="127.0.0.1:0"):
        self.inst, self.log = inst, inst.path("exporter.log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen([MEMSTAT, "--listen", address, *args],
                                         stdout=subprocess.PIPE, stderr=log, env=inst.env())
        inst.test.addCleanup(self._kill)
        deadline = time.monotonic() + 10
        while (found := re.search(r"serving http://(\S+)/metrics", self.stderr())) is None:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the exporter did not start: " + self.stderr())
            time.sleep(0.02)
        self.address = found.group(1)
        self.port = int(self.address.rsplit(":", 1)[1])

    def stderr(self):
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")

    def get(self, path="/metrics", method="GET"):
        """The status, headers and body of one request."""
        conn = http.client.HTTPConnection(self.address, timeout=60)
        try:
            conn.request(method, path)
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read().decode()
        finally:
            conn.close()

    def stop(self, sig=signal.SIGTERM):
        """Ends it with `sig`; its exit status."""
        self.proc.send_signal(sig)
        self.proc.communicate(timeout=30)
        return self.proc.returncode

    def _kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def samples(exposition):
    """The sample lines of an exposition as {series: value}."""
    found = {}
    for line in exposition.splitlines():
        if line and not line.startswith("#"):
            series, value = line.rsplit(" ", 1)
            found[series] = float(value)
    return found
