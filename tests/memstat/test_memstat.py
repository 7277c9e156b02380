"""vrxmemstat as scripts read it: its JSON against docs/vrxmemstat.schema.json,
its CSV through a CSV reader, its values against vrxmtrk -v, and how it ends
on faults, signals and failed writes. Every test runs the built programs
against instance directories of its own."""
import csv
import io
import json
import os
import random
import re
import resource
import signal
import stat
import subprocess
import sys
import time
import unittest

import jsonschema

from memstat_support import (MEMSTAT, MTRK, SCHEMA, Instance, demo, documents, generated,
                             group, label_arguments, pool, text, u32)

VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)
SIZES = (("current", ()), ("maximum", ("-m",)), ("highWater", ("-w",)))
SCOPES = ("instance", "databases", "applications", "privateMemory")
CSV_SCOPES = dict(zip(SCOPES, ("instance", "database", "application", "private")))


def slurp(path):
    with open(path, "rb") as f:
        return f.read()


def owners(doc):
    """Each owner of a sample with the key of its scope."""
    if "instance" in doc:
        yield "instance", doc["instance"]
    for scope in SCOPES[1:]:
        for owner in doc.get(scope, []):
            yield scope, owner


class MemstatTest(unittest.TestCase):
    def instance(self, data):
        return Instance(self, data)

    def valid(self, out, count, lines):
        """The samples of a run's output, each checked against the schema."""
        docs = [json.loads(line) for line in out.splitlines()] if lines else documents(out)
        self.assertEqual(len(docs), count)
        for doc in docs:
            VALIDATOR.validate(doc)
        return docs


class SchemaTest(MemstatTest):
    ALL = set(SCOPES)
    # The format, the samples and the scopes that a run shows, and its other arguments.
    RUNS = (("json", 1, ALL), ("jsonl", 2, ALL), ("json", 2, ALL, "-D"), ("jsonl", 3, ALL, "-D", "-A"),
            ("json", 1, {"databases", "privateMemory"}, "-s", "database,private", "-t", "2"),
            ("jsonl", 2, {"applications"}, "-s", "application", "-a", "17", "-D"))

    JQ = '.schema == "vrxmemstat/1" and (.time | test("^2026-12-06T20:05:39[+-][0-9]{2}:[0-9]{2}$"))'

    def test_every_sample_validates(self):
        for name, data in (("demo", demo()), ("generated", generated("--applications", "30",
                                                                       "--buffer-pools", "6"))):
            inst = self.instance(data)
            for fmt, count, scopes, *args in self.RUNS:
                with self.subTest(instance=name, args=[fmt, count, *args]):
                    out = inst.memstat("-f", fmt, "-c", str(count), "-i", "0.01", *args).stdout
                    docs = self.valid(out, count, fmt == "jsonl")
                    jq = subprocess.run(["jq", "-e", "-s", f"length == {count} and all(.[]; {self.JQ})"],
                                        input=out, capture_output=True)
                    self.assertEqual(jq.returncode, 0, jq.stderr)
                    for i, doc in enumerate(docs):
                        self.assertEqual(set(doc) - {"schema", "time"}, scopes)
                        if "-t" in args:
                            self.assertEqual({len(doc[k]) for k in scopes}, {2})
                        marks = {m for _, o in owners(doc)
                                 for m in [o.get("change")] + [p.get("change") for p in o["pools"]]}
                        self.assertEqual(marks, {"same"} if i > 0 and "-D" in args else {None})

    def test_labels_follow_the_time_and_change_nothing_else(self):
        inst = self.instance(demo())
        labels = {"engine_instance": "prod1", "site": 'M\u00fcnchen "1", a\\b'}
        args = label_arguments(labels.items())
        for fmt in ("json", "jsonl"):
            with self.subTest(format=fmt):
                plain = self.valid(inst.memstat("-f", fmt, "-c", "2", "-i", "0.01").stdout, 2,
                                   fmt == "jsonl")
                labelled = self.valid(inst.memstat("-f", fmt, "-c", "2", "-i", "0.01", *args).stdout,
                                      2, fmt == "jsonl")
                self.assertNotIn("labels", plain[0])
                for doc, before in zip(labelled, plain):
                    self.assertEqual(list(doc)[:3], ["schema", "time", "labels"])
                    self.assertEqual(list(doc["labels"].items()), list(labels.items()))
                    self.assertEqual({k: v for k, v in doc.items() if k != "labels"}, before)

    def test_the_schema_holds_labels_to_their_form(self):
        doc = json.loads(self.instance(demo()).memstat("-f", "jsonl", "--label", "a=b").stdout)
        for labels in ({}, {"a": ""}, {"a": 1}, {"__a": "x"}, {"9a": "x"}, {"a-b": "x"}, ["a", "b"]):
            with self.subTest(labels=labels):
                self.assertFalse(VALIDATOR.is_valid(dict(doc, labels=labels)))

    def test_changes_between_samples(self):
        data = demo()
        inst = self.instance(data)
        run = inst.start("-f", "jsonl", "-D", "-c", "2", "-i", "1.5", "-s", "instance,application")
        first = json.loads(run.stdout.readline())
        data["pools"][0]["current"] += 1000
        del data["pools"][1]["maximum"]
        data["pools"][2]["current"] -= 7
        del data["pools"][2]["highWater"]
        del data["applications"][0]["pools"][1]
        data["applications"][0]["pools"].append({"name": "sorth", "current": 5})
        gone = data["applications"].pop(1)
        data["applications"].append({"number": 99, "database": "SALES",
                                     "pools": [{"name": "apph", "current": 1}]})
        inst.write("instance.json", data)
        second = json.loads(run.stdout.readline())
        self.assertEqual(run.wait(), 0)
        VALIDATOR.validate(second)
        deltas = [(p["change"], p["delta"]) for p in second["instance"]["pools"]]
        self.assertEqual(deltas[:3], [("same", {"current": 1000, "maximum": 0, "highWater": 0}),
                                      ("same", {"current": 0, "maximum": None, "highWater": 0}),
                                      ("same", {"current": -7, "maximum": 0, "highWater": None})])
        apps = {a["handle"]: a for a in second["applications"]}
        self.assertEqual([a["handle"] for a in second["applications"]][-2:], [99, gone["number"]])
        self.assertEqual((apps[99]["change"], apps[gone["number"]]["change"]), ("new", "gone"))
        was = next(a for a in first["applications"] if a["handle"] == gone["number"])
        self.assertEqual(apps[gone["number"]]["pools"], [
            dict(p, change="gone", delta={"current": None, "maximum": None, "highWater": None})
            for p in was["pools"]])
        self.assertEqual(apps[gone["number"]]["totals"], was["totals"], "a gone owner keeps its totals")
        changed = [(p["name"], p["change"]) for p in apps[17]["pools"]]
        self.assertEqual(changed, [("apph", "same"), ("stmth", "same"), ("sorth", "same"),
                                   ("queryh", "same"), ("sorth", "new"), ("appctlh", "gone")])
        before = first["applications"][0]["totals"]["current"]
        self.assertEqual(apps[17]["totals"]["current"], before - 65536 + 5, "gone pools are not counted")


class CsvTest(MemstatTest):
    NAMES = ("A,B", 'say "hi"', "line\nend", "cr\ronly", " padded ", "plain")

    def test_rows_read_back_exactly(self):
        data = {"pools": [{"name": "monh", "current": 1, "highWater": 2}],
                "databases": [{"name": n, "pools": [{"name": "bph", "bufferPool": f"BP {n}", "current": -5,
                                                     "maximum": 2**63 - 1, "highWater": 0},
                                                    {"name": "dbh", "current": 7}]} for n in self.NAMES],
                "applications": [{"number": i + 1, "database": n, "pools": [{"name": "apph", "current": i}]}
                                 for i, n in enumerate(self.NAMES)],
                "privateMemory": [{"number": 3, "pools": [{"name": "sorth", "maximum": 9}]}]}
        inst = self.instance(data)
        header = "time,scope,database,number,pool_id,pool,description,buffer_pool,current,maximum,high_water"
        for args in ((), ("-D", "-c", "2", "-i", "0.01")):
            with self.subTest(args=args):
                out = inst.memstat("-f", "csv", *args).stdout.decode()
                rows = list(csv.reader(io.StringIO(out, newline="")))
                delta = ",change,current_change,maximum_change,high_water_change" if args else ""
                self.assertEqual(rows[0], (header + delta).split(","))
                expected = []
                for doc in self.valid(inst.memstat("-f", "jsonl", *args).stdout, 2 if args else 1, True):
                    for scope, owner in owners(doc):
                        for p in owner["pools"]:
                            delta = p.get("delta", dict.fromkeys(("current", "maximum", "highWater")))
                            cells = [p["current"], p["maximum"], p["highWater"]]
                            cells += [p.get("change"), *delta.values()] if args else []
                            expected.append([doc["time"], CSV_SCOPES[scope],
                                             owner.get("name", owner.get("database", "")),
                                             str(owner.get("handle", owner.get("number", ""))), str(p["id"]),
                                             p["name"], p["description"], p["bufferPool"] or ""]
                                            + ["" if c is None else str(c) for c in cells])
                self.assertEqual(rows[1:], expected)
                self.assertEqual(sorted({r[2] for r in rows[1:] if r[1] == "database"}), sorted(self.NAMES))
                self.assertEqual({r[7] for r in rows[1:] if r[7]}, {f"BP {n}" for n in self.NAMES})


    def test_label_columns_come_first(self):
        inst = self.instance(demo())
        labels = (("engine_instance", "prod1"), ("site", 'a,b "c"'))
        args = label_arguments(labels)
        for extra in ((), ("-D", "-c", "2", "-i", "0.01")):
            with self.subTest(args=extra):
                plain = list(csv.reader(io.StringIO(inst.memstat("-f", "csv", *extra).stdout.decode(),
                                                    newline="")))
                out = inst.memstat("-f", "csv", *extra, *args).stdout.decode()
                rows = list(csv.reader(io.StringIO(out, newline="")))
                self.assertEqual(rows[0], [name for name, _ in labels] + plain[0])
                self.assertEqual(rows[1:], [[value for _, value in labels] + row for row in plain[1:]])
                self.assertGreater(len(rows), 10)
                self.assertIn('prod1,"a,b ""c""",', out, "the value is quoted as RFC 4180 has it")


class VrxmtrkTest(MemstatTest):
    # A heading's kind is the group that matches: instance, database, application group,
    # application, private memory section.
    HEADING = re.compile(r"(Memory for instance)|Memory for database: (.*)"
                         r"|Application memory for database: (.*)|Memory for application handle: (\d+)"
                         r"|Memory for private memory section: (\d+)")
    POOL = re.compile(r"   (.*): (?:current size|maximum size|high-water mark) (-?\d+) bytes")

    def sections(self, out):
        found = []
        for line in out.decode().split("\n"):
            if m := self.HEADING.fullmatch(line):
                found.append(((m.lastindex, m[m.lastindex]), []))
            elif m := self.POOL.fullmatch(line):
                found[-1][1].append((m[1], int(m[2])))
        return found

    @staticmethod
    def expected(doc, key):
        def pools(owner, buffer_pools=True):
            return [(p["description"] + (f" ({p['bufferPool']})" if buffer_pools and p["bufferPool"] else ""),
                     p[key]) for p in owner["pools"]]
        shared = {}
        for d in doc["databases"]:
            shared.setdefault(d["name"], [])
            shared[d["name"]] += [p for p in d["pools"] if p["id"] == 20]
        found = [((1, "Memory for instance"), pools(doc["instance"]))]
        found += [((2, d["name"]), pools(d)) for d in doc["databases"]]
        held = None
        for a in doc["applications"]:
            if a["database"] != held:
                held = a["database"]
                found.append(((3, held), pools({"pools": shared.get(held, [])[:1]}, False)))
            found.append(((4, str(a["handle"])), pools(a, False)))
        return found + [((5, str(p["number"])), pools(p)) for p in doc["privateMemory"]]

    def test_sizes_equal_vrxmtrk_verbose(self):
        low = dict(demo(), maxPoolId=16)
        shape = ("--applications", "40", "--databases", "3", "--run", "3", "--buffer-pools", "6",
                 "--seed", "7")
        # The instance, and the arguments of each command that show the internal pools.
        cases = (("demo", demo(), (), ()), ("demo, internal pools", demo(), ("-A",), ("-all",)),
                 ("maxPoolId 16", low, (), ()), ("generated", generated(*shape), (), ()))
        for name, data, all_pools, all_pools_mtrk in cases:
            inst = self.instance(data)
            doc = self.valid(inst.memstat("-f", "json", *all_pools).stdout, 1, False)[0]
            ids = {p["id"] for _, o in owners(doc) for p in o["pools"]}
            self.assertGreater(len(ids), 5)
            self.assertEqual(max(ids) <= 16, "maxPoolId" in data)
            self.assertEqual(max(ids) > 20, bool(all_pools))
            for key, flag in SIZES:
                with self.subTest(instance=name, size=key):
                    out = inst.run(MTRK, "-i", "-d", "-a", "-p", "-v", *flag, *all_pools_mtrk).stdout
                    self.assertEqual(self.sections(out), self.expected(doc, key))


class StreamTest(MemstatTest):
    def test_invalid_utf8_and_extreme_sizes(self):
        # The bytes of a name, and the text that the JSON carries. A surrogate's
        # encoding is not valid UTF-8, and a backslash of the engine's own stays one.
        names = ((b"BAD\xff", "BAD\\xff"), (b"caf\xc3\xa9", "caf\u00e9"), (b"cut\xe2\x82", "cut\\xe2\\x82"),
                 (b"\xed\xa0\x80", "\\xed\\xa0\\x80"), (b"tab\t\"q\"", 'tab\t"q"'),
                 (b"lit\\xff", "lit\\xff"))
        stream = group(1, *(group(13, text(321, raw), pool(3, -1, 2**63 - 1, -2**63, b"BP\x80" + raw))
                             for raw, _ in names))
        inst = self.instance({"snapshots": {"database": {"streamFile": "db.stream"}}})
        inst.write("db.stream", stream)
        for fmt in ("json", "jsonl"):
            with self.subTest(format=fmt):
                out = inst.memstat("-f", fmt, "-s", "database").stdout
                out.decode("utf-8")  # strict: no raw invalid byte gets through
                doc = self.valid(out, 1, fmt == "jsonl")[0]
                self.assertEqual([d["name"] for d in doc["databases"]], [shown for _, shown in names])
                self.assertEqual([d["pools"][0]["bufferPool"] for d in doc["databases"]],
                                 ["BP\\x80" + shown for _, shown in names])
                sizes = {(o["current"], o["maximum"], o["highWater"]) for d in doc["databases"]
                         for o in (d["pools"][0], d["totals"])}
                self.assertEqual(sizes, {(-1, 2**63 - 1, -2**63)})


class OutputFileTest(MemstatTest):
    def test_readers_only_ever_see_whole_samples(self):
        inst = self.instance(generated("--applications", "3000"))
        os.mkdir(inst.path("out"))
        target = inst.path("out", "sample.json")
        run = inst.start("-f", "json", "-c", "50", "-i", "0.01", "-o", target)
        reads, inodes, broken = 0, set(), []
        while run.poll() is None:
            try:
                with open(target, "rb") as f:
                    inodes.add(os.fstat(f.fileno()).st_ino)
                    content = f.read()
            except FileNotFoundError:
                continue
            reads += 1
            try:
                self.assertEqual(json.loads(content)["schema"], "vrxmemstat/1")
            except (ValueError, AssertionError) as e:
                broken.append(f"{len(content)} bytes: {e}")
        self.assertEqual(run.wait(), 0, run.stderr.read())
        self.assertEqual(broken, [])
        self.assertGreater(len(inodes), 1, f"{reads} reads saw no replacement")
        self.assertEqual(os.listdir(inst.path("out")), ["sample.json"])
        self.valid(slurp(target), 1, False)
        # Every file holds one sample as it stands alone, headings included.
        for form, head in (("table", b"Sample at "), ("csv", b"time,scope,")):
            inst.memstat("-f", form, "-s", "instance", "-c", "2", "-i", "0.01", "-o", target)
            self.assertTrue(slurp(target).startswith(head), form)

    def test_failed_writes_exit_1_and_keep_the_old_file(self):
        inst = self.instance(demo())
        os.mkdir(inst.path("out"))
        target = inst.path("out", "sample.json")
        inst.memstat("-f", "json", "-o", target)
        before = slurp(target)

        def small_files():  # a write beyond 4 KiB fails with EFBIG instead of raising SIGXFSZ
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        too_large = "cannot write the sample: File too large"
        no_temporary = "cannot create a temporary file"
        cases = [("missing directory", ("-o", inst.path("none", "x.json")), None, no_temporary),
                 ("file size limit", ("-o", target), small_files, too_large),
                 ("standard output", (), small_files, too_large)]
        if os.geteuid() != 0:  # root writes into read-only directories anyway
            os.chmod(inst.path("out"), 0o555)
            self.addCleanup(os.chmod, inst.path("out"), 0o755)
            cases.append(("read-only directory", ("-o", target), None, no_temporary))
        for name, args, limit, message in cases:
            with self.subTest(name):
                r = inst.memstat("-f", "json", *args, status=1, preexec_fn=limit,
                                 env_extra={"TMPDIR": inst.path("out")})
                self.assertEqual(r.stdout, b"")
                self.assertIn(message, r.stderr.decode())
                self.assertEqual(slurp(target), before)
                self.assertEqual(os.listdir(inst.path("out")), ["sample.json"])


class OutputNodeTest(MemstatTest):
    """--output onto each kind of node: what the path is afterwards and what it got."""

    def test_each_kind_of_node(self):
        inst = self.instance(demo())
        d = inst.path("d")
        os.mkdir(d)
        with open(os.path.join(d, "t"), "w") as f:
            f.write("old\n")
        os.symlink("t", os.path.join(d, "l"))
        os.symlink("new.json", os.path.join(d, "dangling"))
        os.mkfifo(os.path.join(d, "f"))
        os.mkdir(os.path.join(d, "dir"))
        try:
            os.mknod(os.path.join(d, "null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            devices = ["null"]
        except PermissionError:
            print("mknod is not allowed here: no character device case", file=sys.stderr)
            devices = []

        def sample_in(name):
            self.valid(slurp(os.path.join(d, name)), 1, False)

        for name in ("l", "dangling"):
            with self.subTest(name):
                inst.memstat("-f", "json", "-o", os.path.join(d, name))
                self.assertTrue(os.path.islink(os.path.join(d, name)))
                sample_in(os.readlink(os.path.join(d, name)))
        for name in devices:
            with self.subTest(name):
                r = inst.memstat("-f", "json", "-c", "2", "-i", "0.01", "-o", os.path.join(d, name))
                self.assertEqual(r.stdout, b"")
                self.assertTrue(stat.S_ISCHR(os.lstat(os.path.join(d, name)).st_mode))
        with self.subTest("fifo"):
            reader = subprocess.Popen(["cat", os.path.join(d, "f")], stdout=subprocess.PIPE)
            inst.memstat("-f", "jsonl", "-c", "2", "-i", "0.01", "-o", os.path.join(d, "f"))
            self.valid(reader.communicate(timeout=30)[0], 2, True)
            self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(d, "f")).st_mode))
        with self.subTest("directory"):
            r = inst.memstat("-f", "json", "-o", os.path.join(d, "dir"), status=2)
            self.assertEqual(r.stdout, b"")
            self.assertIn(b"is a directory", r.stderr)
            self.assertEqual(os.listdir(os.path.join(d, "dir")), [])
        self.assertEqual(sorted(os.listdir(d)), sorted(["t", "l", "dangling", "new.json", "f", "dir"]
                                                       + devices))

    def test_dev_stdout_is_standard_output(self):
        # A file opened for appending keeps what it held, and the name stays a link.
        inst = self.instance(demo())
        out = inst.path("out.json")
        with open(out, "w") as f:
            f.write("[]\n")
        with open(out, "ab") as f:
            r = subprocess.run([MEMSTAT, "-f", "json", "-o", "/dev/stdout"], stdout=f,
                               stderr=subprocess.PIPE, env=inst.env(), timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.islink("/dev/stdout"))
        content = slurp(out)
        self.assertTrue(content.startswith(b"[]\n"))
        self.valid(content[3:], 1, False)


class StandardDescriptorTest(MemstatTest):
    """Runs with a standard descriptor closed: the data stream holds data only,
    and nothing meant for a person lands in a file the run opens."""

    def shell(self, inst, line):
        return subprocess.run(["bash", "-c", line], capture_output=True, env=inst.env(), timeout=60)

    def test_closed_descriptors(self):
        good, bad = self.instance(demo()), self.instance(dict(demo(), state="stopped"))
        stopped = b"is not started"
        for closed in ("2>&-", "<&-"):
            with self.subTest(closed=closed, instance="working"):
                r = self.shell(good, f"{MEMSTAT} -f json {closed} > {good.path('out')}")
                self.assertEqual(r.returncode, 0)
                self.valid(slurp(good.path("out")), 1, False)
            with self.subTest(closed=closed, instance="failing"):
                r = self.shell(bad, f"{MEMSTAT} -f json {closed} > {bad.path('out')}")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(slurp(bad.path("out")), b"")
        with self.subTest("memstat without standard output"):
            r = self.shell(bad, f"{MEMSTAT} -f json >&-")
            self.assertEqual(r.returncode, 1)
            self.assertIn(stopped, b" ".join(r.stderr.split()))
        # vrxmtrk explains on standard output; with it closed, the explanation
        # must not reach the diagnostic log that the run opens.
        for closed in (">&-", ">&- 2>&-"):
            with self.subTest(program="vrxmtrk", closed=closed):
                r = self.shell(bad, f"{MTRK} -i {closed}")
                self.assertNotEqual(r.returncode, 0)
                self.assertNotIn(stopped, b" ".join(bad.read("diag.log").split()))
                self.assertNotIn(stopped, bad.read("trace.log"))


class SignalTest(MemstatTest):
    def test_signals_at_any_moment_restore_the_registry(self):
        registries = ("VRXMEMTRK=keep\nOTHERVAR=5\n", None)
        args = ("-A", "-f", "jsonl", "-c", "3", "-i", "0.2")
        data = dict(demo(), traceFlags=131)
        started = time.monotonic()
        self.instance(data).memstat(*args)
        span = time.monotonic() - started
        rng = random.Random(20261206)
        exposures = 0
        for batch in range(2):
            runs = []
            for i in range(10):
                inst = self.instance(data)
                if registries[i % 2]:
                    inst.write("registry", registries[i % 2])
                delay = rng.uniform(0, span * 1.2)
                sig = rng.choice((signal.SIGINT, signal.SIGTERM))
                runs.append((delay, sig, inst, registries[i % 2], inst.start(*args)))
            begin = time.monotonic()
            for delay, sig, _, _, proc in sorted(runs, key=lambda r: r[0]):
                time.sleep(max(0.0, begin + delay - time.monotonic()))
                proc.send_signal(sig)
            for delay, sig, inst, registry, proc in runs:
                with self.subTest(batch=batch, delay=round(delay, 3), signal=sig.name):
                    out, err = proc.communicate(timeout=60)
                    self.assertIn(proc.returncode, (0, -sig), err)
                    self.assertTrue(out.endswith(b"\n") or out == b"")
                    for line in out.splitlines():
                        VALIDATOR.validate(json.loads(line))
                    after = inst.read("registry").decode()
                    self.assertEqual(sorted(after.splitlines()), sorted((registry or "").splitlines()))
                    trace = inst.read("trace.log").decode().splitlines()
                    exposures += trace.count("entry 0x187800be")
                    self.assertEqual(trace.count("entry 0x187801d5"), trace.count("entry 0x187800be"))
        self.assertGreater(exposures, 0, "no signal came while a run held the variable set")


class FailureTest(MemstatTest):
    def test_engine_faults_and_damaged_streams(self):
        no_id, no_number = pool(None, 5), "a pool element without its number"
        cases = (("stopped", {"state": "stopped"}, "is not started"),
                 ("unauthorized", {"state": "unauthorized"}, "not authorized"),
                 ("getDateTime", {"faults": {"getDateTime": 5}}, 'return code "5"'),
                 ("initApplicationEnvironment", {"faults": {"initApplicationEnvironment": 7}},
                  'return code "7"'),
                 ("instance pool without id", {"instance": group(1, no_id)}, no_number),
                 ("database pool without id",
                  {"database": group(1, group(13, text(321, b"D"), no_id))}, no_number),
                 ("database without name", {"database": group(1, group(13, pool(5, 1)))},
                  "a database section without its name"),
                 ("application without handle", {"application": group(1, group(5, text(321, b"D")))},
                  "an application section without its handle"),
                 ("private pool without id",
                  {"application": group(1, group(10, u32(549, 0), no_id))}, no_number))
        for name, fault, message in cases:
            with self.subTest(name):
                # A stream stands in a file of its own that the snapshot of its kind serves.
                streams = {kind: v for kind, v in fault.items() if isinstance(v, bytes)}
                data = dict(demo(), **{k: v for k, v in fault.items() if k not in streams})
                if streams:
                    data["snapshots"] = {kind: {"streamFile": kind} for kind in streams}
                inst = self.instance(data)
                for kind, stream in streams.items():
                    inst.write(kind, stream)
                for fmt in ("json", "csv"):
                    r = inst.memstat("-f", fmt, status=1)
                    self.assertEqual(r.stdout, b"")
                    self.assertIn(message, r.stderr.decode())

    def test_clock_failure_names_the_sample_clock(self):
        # vrxmtrk records its own clock failure under its time stamp function;
        # vrxmemstat's record must say that the sample's clock failed.
        inst = self.instance(dict(demo(), faults={"getDateTime": 5}))
        inst.memstat("-f", "json", status=1)
        log = inst.read("diag.log").decode()
        self.assertIn("func=0x18780031 probe=50", log)
        self.assertNotIn("func=0x1878002e", log)

    def test_every_refused_block(self):
        inst = self.instance(demo())
        clean = inst.memstat("-f", "json").stdout
        for n in range(1, 100):
            inst.write("instance.json", dict(demo(), faults={"allocFailAt": n}))
            r = inst.memstat("-f", "json", status=None)
            if r.returncode == 0:
                break
            with self.subTest(allocFailAt=n):
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                # A refused insert table is explained by the engine; a refused
                # snapshot block, which the monitor layer leaves unrecorded, is named.
                self.assertRegex(r.stderr.decode(), "unexpected error|refused a block")
        self.assertEqual(r.returncode, 0, "the run still fails with every block refused")
        self.assertGreater(n, 1, "no block was refused")
        self.assertEqual(r.stdout, clean)

    def test_bad_command_lines(self):
        inst = self.instance(demo())
        cases = ((("--bogus",), "unknown option '--bogus'"), (("-x",), "unknown option '-x'"),
                 (("--format", "xml"), "unknown format 'xml'"), (("--count", "0"), "invalid count '0'"),
                 (("--top",), "option '--top' needs a value"), (("--sort", "max"), "give --top N"),
                 (("stray",), "unexpected argument 'stray'"), (("-i", "0"), "invalid interval '0'"),
                 (("-s", "instance,"), "unknown scope"), (("-o", ""), "--output needs a file name"),
                 (("--listen", ":1", "--all-pools"), "--all-pools cannot be used with --listen"),
                 (("-f", "prometheus", "-D"), "--delta does not go with the prometheus format"),
                 (("--label", "engine_instance=a"), "--label does not go with the table format"),
                 (("-f", "html", "-c", "1", "--label", "a=b"), "--label does not go with the html"),
                 (("-f", "json", "--label", "a"), "invalid label 'a' (NAME=VALUE)"),
                 (("-f", "json", "--label", "instance=x"), "invalid label 'instance=x'"),
                 (("-f", "json", "--label", "a=\udcff"), "invalid label 'a=\\xff': the value is not"))
        for args, message in cases:
            with self.subTest(args=args):
                r = inst.memstat(*args, status=2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(message, r.stderr.decode())
                self.assertIn("Try 'vrxmemstat --help'", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
