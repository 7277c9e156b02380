#!/usr/bin/env python3
"""Mutation runner: how many single-point faults in sqo/ does the suite catch?

The mutants are the fixed catalogue scripts/mutants.txt, so that a change to
the tests is measured against the same faults before and after. The runner
never touches the working tree: it unpacks the committed tree (HEAD or
--ref) into build-mutate/tree, configures and builds it there once, checks
that the suite passes unmutated, and then, one mutant at a time, rewrites
one file, rebuilds incrementally, runs the suite and puts the file back.

A mutant is caught when a test fails or the suite runs out of time (a
mutant that makes the program hang is a fault the suite noticed), survives
when the whole suite passes, and is left out of the score when it does not
compile.
"""

import argparse
import fcntl
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "build-mutate"
TREE = WORK / "tree"
BUILD = TREE / "build"
LOGS = WORK / "logs"
RESULTS = WORK / "results.txt"
CATALOGUE = ROOT / "scripts" / "mutants.txt"

KINDS = ("compare", "constant", "negate", "drop", "status")

# id kind file `snippet` => `replacement`; the quoted texts hold no backquote.
LINE_RE = re.compile(r"^(\d+)\s+(\w+)\s+(\S+)\s+`([^`]*)`\s+=>\s+`([^`]*)`\s*$")

# ctest's progress lines; the runner times each test from its Start line,
# because the suite's own TIMEOUT property (120 s) outranks ctest --timeout.
START_RE = re.compile(r"^\s*Start\s+(\d+): (\S+)")
DONE_RE = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+) \.*\s*(.*)$")
SECONDS_RE = re.compile(r"([0-9.]+) sec")


class MutateError(Exception):
    pass


@dataclass
class Limits:
    """Seconds a test may run: at least `default`, and some times what the
    test took unmutated, so that a slow test of a loaded machine is not
    taken for a hang."""

    default: float
    unmutated: dict
    factor: float = 5.0

    def get(self, name):
        return max(self.default, self.factor * self.unmutated.get(name, 0.0))


@dataclass
class Mutant:
    ident: int
    kind: str
    path: str
    snippet: str
    replacement: str
    line: int = 0  # where the snippet starts, once located

    def describe(self):
        return f"`{escape(self.snippet)}` => `{escape(self.replacement)}`"


@dataclass
class Outcome:
    mutant: Mutant
    result: str  # caught, survived, not compiled
    detail: str
    seconds: float


def unescape(text):
    """Reads the catalogue's two escapes: \\n is a line break and \\\\ one
    backslash; any other backslash stands for itself, so '\\0' needs none."""
    out = []
    i = 0
    while i < len(text):
        pair = text[i:i + 2]
        if pair == "\\n":
            out.append("\n")
            i += 2
        elif pair == "\\\\":
            out.append("\\")
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def escape(text):
    out = []
    for i, c in enumerate(text):
        if c == "\n":
            out.append("\\n")
        elif c == "\\" and text[i + 1:i + 2] in ("n", "\\"):
            out.append("\\\\")
        else:
            out.append(c)
    return "".join(out)


def read_catalogue(path):
    mutants = []
    errors = []
    seen = {}
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{path.name}:{number}"
        match = LINE_RE.match(line)
        if not match:
            errors.append(f"{where}: not of the form  id kind file `snippet` => `replacement`")
            continue
        ident, kind, file, snippet, replacement = match.groups()
        ident = int(ident)
        snippet = unescape(snippet)
        replacement = unescape(replacement)
        if kind not in KINDS:
            errors.append(f"{where}: kind '{kind}' is none of {', '.join(KINDS)}")
        if ident in seen:
            errors.append(f"{where}: mutant {ident} is already defined at line {seen[ident]}")
        seen[ident] = number
        if not file.startswith("sqo/"):
            errors.append(f"{where}: {file} is outside sqo/")
        if not snippet:
            errors.append(f"{where}: empty snippet")
        if snippet == replacement:
            errors.append(f"{where}: the replacement changes nothing")
        if snippet.count("\n") != replacement.count("\n"):
            # Same line count, so that __LINE__ in the allocation records and
            # the line numbers of the survivors list stay those of the source.
            errors.append(f"{where}: the replacement must keep the snippet's line breaks")
        mutants.append(Mutant(ident, kind, file, snippet, replacement))
    if errors:
        raise MutateError("the catalogue is not valid:\n  " + "\n  ".join(errors))
    if not mutants:
        raise MutateError(f"{path} holds no mutants")
    return mutants


def locate(mutants, read_file):
    """Finds each snippet exactly once in its file; every problem is reported."""
    errors = []
    texts = {}
    for m in mutants:
        if m.path not in texts:
            try:
                texts[m.path] = read_file(m.path)
            except MutateError as e:
                texts[m.path] = None
                errors.append(f"mutant {m.ident}: {e}")
        text = texts[m.path]
        if text is None:
            continue
        first = text.find(m.snippet)
        if first < 0:
            errors.append(f"mutant {m.ident}: snippet not found in {m.path}: `{escape(m.snippet)}`")
            continue
        if text.find(m.snippet, first + 1) >= 0:
            errors.append(
                f"mutant {m.ident}: snippet occurs more than once in {m.path}: "
                f"`{escape(m.snippet)}` (lengthen it, \\n joins lines)"
            )
            continue
        m.line = text.count("\n", 0, first) + 1
    if errors:
        raise MutateError("the catalogue does not fit the sources:\n  " + "\n  ".join(errors))


def git(*args, **kwargs):
    return subprocess.run(["git", "-C", str(ROOT), *args], check=True, **kwargs)


def resolve(ref):
    try:
        out = git("rev-parse", "--verify", f"{ref}^{{commit}}", capture_output=True, text=True)
    except subprocess.CalledProcessError:
        raise MutateError(f"'{ref}' is not a commit of this repository")
    return out.stdout.strip()


def show_file(commit):
    def read(path):
        try:
            return git("show", f"{commit}:{path}", capture_output=True, text=True).stdout
        except subprocess.CalledProcessError:
            raise MutateError(f"{path} is not in commit {commit[:12]}")

    return read


def tree_file(path):
    full = TREE / path
    if not full.is_file():
        raise MutateError(f"{path} is not in the unpacked tree")
    return full.read_text()


def unpack(commit, fresh):
    """Makes build-mutate/tree hold exactly the commit's files.

    A tree kept from an earlier run keeps its build: files whose content
    differs (another commit, or a mutant left behind by an interrupted run)
    are rewritten with a new time stamp, so the incremental build picks them
    up, and files the commit lacks are removed.
    """
    if fresh and TREE.exists():
        shutil.rmtree(TREE)
    staging = WORK / "staging"
    if staging.exists():
        shutil.rmtree(staging)
    staging.mkdir(parents=True)
    archive = subprocess.Popen(["git", "-C", str(ROOT), "archive", commit], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", str(staging)], stdin=archive.stdout, check=True)
    archive.stdout.close()
    if archive.wait() != 0:
        raise MutateError(f"git archive {commit} failed")
    if not TREE.exists():
        staging.rename(TREE)
        return
    wanted = set()
    for dirpath, _, files in os.walk(staging):
        for name in files:
            source = Path(dirpath) / name
            rel = source.relative_to(staging)
            wanted.add(rel)
            target = TREE / rel
            if not target.is_file() or target.read_bytes() != source.read_bytes():
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(source, target)
                shutil.copymode(source, target)
    for dirpath, dirs, files in os.walk(TREE):
        here = Path(dirpath)
        if here == TREE:
            dirs[:] = [d for d in dirs if d != "build"]
        for name in files:
            rel = (here / name).relative_to(TREE)
            if rel not in wanted:
                (here / name).unlink()
    shutil.rmtree(staging)


def run_logged(cmd, log, cwd=TREE):
    with open(log, "a") as out:
        out.write(f"$ {' '.join(cmd)}\n")
        out.flush()
        return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode


def configure(log):
    if (BUILD / "build.ninja").exists():
        return
    if run_logged(["cmake", "--preset", "default"], log) != 0:
        raise MutateError(f"configuring the unpacked tree failed; see {log}")


def build(jobs, log):
    return run_logged(["cmake", "--build", str(BUILD), "--parallel", str(jobs)], log) == 0


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run_suite(jobs, limits, run_timeout, log, only=None, stop=True):
    """Runs ctest; (passed, what failed, seconds of each passed test, the
    names of the failed tests).

    `limits` gives the seconds a test may run; `only` names the tests to run
    (all when None).

    ctest runs in a session of its own, so that a hung test and the program
    it started are killed together with it.
    """
    cmd = ["ctest", "--test-dir", str(BUILD), "-j", str(jobs),
           "--timeout", f"{limits.default:.0f}", "--output-on-failure"]
    if stop:
        cmd.insert(3, "--stop-on-failure")
    if only:
        cmd += ["-R", "^(" + "|".join(re.escape(name) for name in only) + ")$"]
    with open(log, "a") as out:
        out.write(f"$ {' '.join(cmd)}\n")
        out.flush()
        process = subprocess.Popen(cmd, cwd=TREE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, errors="replace", start_new_session=True)
        try:
            timed_out, failed, durations = watch(process, out, limits, run_timeout)
            rc = process.wait()
        finally:
            # Whatever a test left running, and ctest itself on an interrupt:
            # the terminal's Ctrl-C does not reach another session.
            kill_group(process)
    if timed_out:
        return False, timed_out, durations, []
    if rc == 0:
        return True, "", durations, []
    if failed:
        return False, "failed: " + ", ".join(failed[:3]), durations, failed
    return False, f"ctest exited with {rc}", durations, []


def watch(process, out, limits, run_timeout):
    """Copies ctest's output into the log until it ends, and kills it when
    one test or the whole run takes too long; (timeout text or None, the
    names of the failed tests, the seconds of the passed ones)."""
    lines = queue.Queue()

    def reader():
        for text in process.stdout:
            lines.put(text)
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    started = time.monotonic()
    running = {}
    failed = []
    durations = {}
    timed_out = None
    while True:
        try:
            text = lines.get(timeout=0.2)
        except queue.Empty:
            text = ""
        if text is None:
            return timed_out, failed, durations
        if text:
            out.write(text)
            if m := START_RE.match(text):
                running[m.group(1)] = (m.group(2), time.monotonic())
            elif m := DONE_RE.match(text):
                running.pop(m.group(1), None)
                status = m.group(3)
                seconds = SECONDS_RE.search(status)
                if "Passed" in status and seconds:
                    durations[m.group(2)] = float(seconds.group(1))
                elif not any(word in status for word in ("Skipped", "Not Run")):
                    failed.append(m.group(2))
        if timed_out is not None:
            continue
        now = time.monotonic()
        if now - started > run_timeout:
            timed_out = f"timeout: the suite ran longer than {run_timeout:.0f} s"
        for name, since in running.values():
            limit = limits.get(name)
            if now - since > limit:
                timed_out = f"timeout: {name} ran longer than {limit:.0f} s"
                break
        if timed_out:
            out.write(f"\n*** {timed_out}; killing ctest\n")
            kill_group(process)


def judge(args, log):
    """Runs the suite on a built mutant: caught or survived, and why.

    Some tests time signals and repetitions, and two other people share the
    machine: a failure counts once the failed tests fail again; when they
    pass the second time, a second run of the whole suite decides.
    """
    if args.matrix:
        # Every test that fails, for the matrix; no second opinion.
        passed, detail, _, failed = run_suite(args.jobs, args.limits, args.run_timeout, log,
                                              stop=False)
        return ("survived", "") if passed else ("caught", " ".join(failed) or detail)
    passed, detail, _, failed = run_suite(args.jobs, args.limits, args.run_timeout, log)
    if passed:
        return "survived", ""
    if not failed:
        return "caught", detail
    with open(log, "a") as out:
        out.write("\n*** running the failed tests again\n")
    again, _, _, _ = run_suite(args.jobs, args.limits, args.run_timeout, log, only=failed)
    if not again:
        return "caught", detail
    with open(log, "a") as out:
        out.write("\n*** they passed; running the whole suite again\n")
    passed, second, _, _ = run_suite(args.jobs, args.limits, args.run_timeout, log)
    if passed:
        return "survived", f"({detail} once, not again)"
    return "caught", f"{second} (the first failure did not repeat)"


def apply(mutant, original):
    text = original.decode()
    at = text.find(mutant.snippet)
    if at < 0 or text.find(mutant.snippet, at + 1) >= 0:
        raise MutateError(f"mutant {mutant.ident}: its snippet no longer occurs once")
    return (text[:at] + mutant.replacement + text[at + len(mutant.snippet):]).encode()


def run_mutant(mutant, args):
    log = LOGS / f"{mutant.ident:03d}.log"
    log.write_text(f"mutant {mutant.ident} ({mutant.kind}) {mutant.path}:{mutant.line}\n"
                   f"{mutant.describe()}\n\n")
    source = TREE / mutant.path
    original = source.read_bytes()
    began = time.monotonic()
    try:
        source.write_bytes(apply(mutant, original))
        if not build(args.jobs, log):
            result, detail = "not compiled", f"see {log.relative_to(ROOT)}"
        else:
            result, detail = judge(args, log)
    finally:
        # Written back, not renamed back: the new time stamp makes the next
        # build recompile the file from its original text.
        source.write_bytes(original)
    return Outcome(mutant, result, detail, time.monotonic() - began)


def summary(outcomes, commit, total_seconds):
    caught = [o for o in outcomes if o.result == "caught"]
    survived = [o for o in outcomes if o.result == "survived"]
    broken = [o for o in outcomes if o.result == "not compiled"]
    scored = len(caught) + len(survived)
    score = f"{100.0 * len(caught) / scored:.1f}%" if scored else "n/a"
    lines = [
        f"Mutation run of {commit[:12]}, {time.strftime('%Y-%m-%d %H:%M')}, "
        f"{total_seconds / 60:.1f} min",
        "",
        f"mutants run:   {len(outcomes)}",
        f"caught:        {len(caught)}",
        f"survived:      {len(survived)}",
        f"not compiled:  {len(broken)}",
        f"score:         {score} (caught / (caught + survived))",
        "",
        "Survivors:" if survived else "Survivors: none",
    ]
    for o in survived:
        m = o.mutant
        lines.append(f"  {m.ident:3d} {m.kind:8s} {m.path}:{m.line}  {m.describe()}")
    if broken:
        lines += ["", "Not compiled:"]
        for o in broken:
            m = o.mutant
            lines.append(f"  {m.ident:3d} {m.kind:8s} {m.path}:{m.line}  {m.describe()}")
    lines += ["", "All mutants:"]
    for o in outcomes:
        m = o.mutant
        lines.append(f"  {m.ident:3d} {o.result:12s} {o.seconds:5.1f}s  {m.kind:8s} "
                     f"{m.path}:{m.line}  {o.detail}")
    return "\n".join(lines) + "\n"


def matrix(outcomes, durations):
    """Which tests catch each mutant, and how many mutants each test is the
    only one to catch: a test that is never alone could go without a loss."""
    catchers = {o.mutant.ident: [n for n in o.detail.split() if n in durations]
                for o in outcomes if o.result == "caught"}
    alone = {name: 0 for name in durations}
    for names in catchers.values():
        if len(names) == 1 and names[0] in alone:
            alone[names[0]] += 1
    lines = [f"{ident} {' '.join(names)}" for ident, names in catchers.items()]
    lines += ["", "Mutants caught by one test only, per test:"]
    lines += [f"  {n:3d} {name}" for name, n in sorted(alone.items(), key=lambda kv: -kv[1])]
    return "\n".join(lines) + "\n"


def parse_only(text, mutants):
    known = {m.ident for m in mutants}
    chosen = []
    for part in text.split(","):
        part = part.strip()
        if not part.isdigit() or int(part) not in known:
            raise MutateError(f"--only: '{part}' is not a mutant of the catalogue")
        chosen.append(int(part))
    return [m for m in mutants if m.ident in chosen]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ref", default="HEAD", help="the commit to mutate (default HEAD)")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--only", metavar="N[,M...]", help="run only these mutants")
    parser.add_argument("--jobs", type=int, default=2,
                        help="parallel build and test jobs (default 2)")
    parser.add_argument("--test-timeout", type=float, default=30.0,
                        help="seconds one test may run at least (default 30; a test "
                             "that took t seconds unmutated may run 5 t)")
    parser.add_argument("--run-timeout", type=float, default=0.0,
                        help="seconds the whole suite may run (default: five times the "
                             "unmutated run, at least 120)")
    parser.add_argument("--fresh", action="store_true",
                        help="unpack, configure and build from scratch")
    parser.add_argument("--matrix", action="store_true",
                        help="run the whole suite on each mutant and write which tests "
                             "catch it to build-mutate/matrix.txt, with the tests that "
                             "catch no mutant alone")
    parser.add_argument("--catalogue", type=Path, default=CATALOGUE, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.jobs < 1:
        raise MutateError("--jobs must be at least 1")

    commit = resolve(args.ref)
    mutants = read_catalogue(args.catalogue)
    locate(mutants, show_file(commit))
    if args.only:
        mutants = parse_only(args.only, mutants)

    if args.list:
        for m in mutants:
            print(f"{m.ident:3d} {m.kind:8s} {m.path}:{m.line}  {m.describe()}")
        kinds = {k: sum(1 for m in mutants if m.kind == k) for k in KINDS}
        print(f"\n{len(mutants)} mutants: " + ", ".join(f"{n} {k}" for k, n in kinds.items()))
        return 0

    WORK.mkdir(exist_ok=True)
    lock = open(WORK / ".lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        raise MutateError(f"another mutation run holds {WORK}")

    began = time.monotonic()
    if LOGS.exists():
        shutil.rmtree(LOGS)
    LOGS.mkdir()
    print(f"Unpacking {commit[:12]} into {TREE.relative_to(ROOT)}", flush=True)
    unpack(commit, args.fresh)
    locate(mutants, tree_file)

    setup_log = LOGS / "setup.log"
    print("Configuring and building", flush=True)
    configure(setup_log)
    if not build(args.jobs, setup_log):
        raise MutateError(f"the unmutated tree does not build; see {setup_log}")
    print("Running the suite unmutated", flush=True)
    suite_began = time.monotonic()
    # The suite's own limit (its TIMEOUT property) while nothing is known yet.
    passed, detail, durations, _ = run_suite(args.jobs, Limits(120.0, {}), 1800.0, setup_log)
    if not passed:
        raise MutateError(f"the suite fails without any mutant ({detail}); see {setup_log}")
    baseline = time.monotonic() - suite_began
    args.limits = Limits(args.test_timeout, durations)
    slowest = max(durations.values(), default=0.0)
    if args.run_timeout <= 0:
        args.run_timeout = max(120.0, 5 * baseline)
    print(f"Suite passes in {baseline:.1f} s; {len(mutants)} mutants, whole-run timeout "
          f"{args.run_timeout:.0f} s, per test {args.test_timeout:.0f} s or five times its "
          f"unmutated time (slowest {slowest:.1f} s)", flush=True)

    outcomes = []
    try:
        for number, m in enumerate(mutants, 1):
            outcome = run_mutant(m, args)
            outcomes.append(outcome)
            print(f"[{number}/{len(mutants)}] {m.ident:3d} {outcome.result:12s} "
                  f"{m.path}:{m.line} {m.kind}  {outcome.detail}", flush=True)
    except KeyboardInterrupt:
        print("\nInterrupted; the summary covers the mutants run so far.", file=sys.stderr)

    report = summary(outcomes, commit, time.monotonic() - began)
    RESULTS.write_text(report)
    if args.matrix:
        (WORK / "matrix.txt").write_text(matrix(outcomes, durations))
    print()
    print(report.split("\nAll mutants:")[0].rstrip())
    print(f"\nResults: {RESULTS.relative_to(ROOT)}, logs: {LOGS.relative_to(ROOT)}/")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except MutateError as e:
        print(f"mutate: {e}", file=sys.stderr)
        sys.exit(2)
