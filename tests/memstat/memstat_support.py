"""Instance directories, runs of the built programs and monitor streams for
the vrxmemstat tests. ctest passes the paths in the environment; run by hand,
the defaults point into the source tree's build/."""
import base64
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import urllib.parse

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


def label_arguments(labels):
    """The --label arguments for (name, value) pairs."""
    return [word for name, value in labels for word in ("--label", f"{name}={value}")]


def labels_first(constant):
    """What a sample's series starts with when its label set begins with the
    rendered labels `constant`."""
    return re.compile(r"^[a-zA-Z_:][a-zA-Z0-9_:]*\{" + re.escape(constant) + "[,}]")


def log_records(text):
    """The records of an exporter's log, one a line, in logfmt or JSON, as dicts."""
    records = []
    for line in text.splitlines():
        if line.startswith("{"):
            try:
                records.append(json.loads(line))
            except ValueError:
                records.append({"unparsed": line})
            continue
        record = {}
        for key, value in re.findall(r'([^\s=]+)=("(?:[^"\\]|\\.)*"|\S*)', line):
            record[key] = json.loads(value) if value.startswith('"') else value
        records.append(record if record else {"unparsed": line})
    return records


def basic_auth(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


class Exporter:
    """vrxmemstat's exporter mode on free ports of the loopback address, for
    one test. Its standard error goes to a file, so that a long run never
    blocks on a full pipe; it has started when it has logged one "listening"
    record per address, whose urls are then `urls`. `tls` is the SSL context
    that its HTTPS listeners are reached with, `auth` the (user, password)
    sent by default."""

    def __init__(self, inst, *args, addresses=("127.0.0.1:0",), tls=None, auth=None,
                 preexec_fn=None, env_extra=None, start_timeout=10, announced=True):
        self.inst, self.log = inst, inst.path(f"exporter-{time.monotonic_ns()}.log")
        self.tls, self.auth = tls, auth
        listen = [word for address in addresses for word in ("--web.listen-address", address)]
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen([MEMSTAT, *listen, *args], stdout=subprocess.PIPE,
                                         stderr=log, env=inst.env(env_extra),
                                         preexec_fn=preexec_fn)
        inst.test.addCleanup(self._kill)
        deadline = time.monotonic() + start_timeout
        # Unannounced (a log level above info): the first address, with its
        # port given, once it takes connections.
        while len(urls := self.listening() if announced else self._accepting(addresses[0])) < (
                len(addresses) if announced else 1):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the exporter did not start: " + self.stderr())
            time.sleep(0.02)
        self.urls = urls
        self.url = urls[0]
        parsed = urllib.parse.urlsplit(self.url)
        self.scheme, self.address, self.path = parsed.scheme, parsed.netloc, parsed.path
        self.port = parsed.port

    @staticmethod
    def _accepting(address):
        host, port = address.rsplit(":", 1)
        try:
            socket.create_connection((host, int(port)), timeout=1).close()
            return [f"http://{address}/metrics"]
        except OSError:
            return []

    def stderr(self):
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")

    def records(self):
        return log_records(self.stderr())

    def listening(self):
        return [r["url"] for r in self.records() if r.get("msg") == "listening" and "url" in r]

    def connection(self, timeout=60, tls=None, url=None):
        parsed = urllib.parse.urlsplit(url or self.url)
        if parsed.scheme == "https":
            return http.client.HTTPSConnection(parsed.netloc, timeout=timeout,
                                               context=tls or self.tls)
        return http.client.HTTPConnection(parsed.netloc, timeout=timeout)

    def fetch(self, path=None, method="GET", headers=None, auth=(), timeout=60, tls=None,
              url=None):
        """The status, headers and body (bytes, as sent) of one request;
        auth=None sends no credentials."""
        headers = dict(headers or {})
        auth = self.auth if auth == () else auth
        if auth is not None:
            headers["Authorization"] = basic_auth(*auth)
        conn = self.connection(timeout, tls, url)
        try:
            conn.request(method, self.path if path is None else path, headers=headers)
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def get(self, path=None, method="GET", **options):
        """The status, headers and body (text) of one request."""
        status, headers, body = self.fetch(path, method, **options)
        return status, headers, body.decode()

    def send_signal(self, sig):
        self.proc.send_signal(sig)

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Ends it with `sig`; its exit status."""
        self.proc.send_signal(sig)
        self.proc.communicate(timeout=timeout)
        return self.proc.returncode

    def _kill(self):
        # An exporter that ended by itself still has its pipe to close.
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


def exchange(address, request, timeout=30):
    """What one connection to `address` receives for the bytes of `request`,
    sent at once, until the exporter closes it (a reset counts as a close)."""
    host, port = address.rsplit(":", 1)
    received = b""
    with socket.create_connection((host, int(port)), timeout=timeout) as conn:
        conn.sendall(request)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                chunk = conn.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            received += chunk
        else:
            raise AssertionError(f"the connection stayed open; received {received[:200]!r}")
    return received


def http_responses(data, methods=()):
    """The responses in the bytes that a connection received, in order, as
    (status, {lower-case header: value}, body); `methods` are those of the
    requests, for the answers to HEAD, which have no body. A response cut
    short ends the list."""
    responses, at = [], 0
    while (head_end := data.find(b"\r\n\r\n", at)) >= 0:
        method = methods[len(responses)] if len(responses) < len(methods) else "GET"
        lines = data[at:head_end].decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ", 2)[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        at = head_end + 4
        if method == "HEAD":
            body = b""
        elif "content-length" in headers:
            size = int(headers["content-length"])
            if len(data) - at < size:
                break
            body, at = data[at:at + size], at + size
        elif headers.get("transfer-encoding", "").lower() == "chunked":
            body = b""
            while (line_end := data.find(b"\r\n", at)) >= 0:
                size = int(data[at:line_end].split(b";")[0], 16)
                at = line_end + 2
                if size == 0:
                    at += 2  # the exporter sends no trailers
                    break
                body, at = body + data[at:at + size], at + size + 2
            else:
                break
        else:
            body, at = data[at:], len(data)
        responses.append((status, headers, body))
    return responses


def samples(exposition):
    """The sample lines of an exposition as {series: value}."""
    found = {}
    for line in exposition.splitlines():
        if line and not line.startswith("#"):
            series, value = line.rsplit(" ", 1)
            found[series] = float(value)
    return found
