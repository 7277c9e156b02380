"""vrxmemstat --live in a real terminal: tmux runs it in a detached session
of a fixed size, capture-pane reads the screen and send-keys types. Each
test has a tmux server of its own, with a shell in the pane whose prompt
shows the last exit status."""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

import memstat_support as support
from memstat_support import Instance

PROMPT = re.compile(r"^\[(\d+)\]\$ ?$", re.M)


def human(size):
    """A size as the view writes it (K, M, G, T with one decimal)."""
    if abs(size) < 1024:
        return str(size)
    value, unit = abs(size) / 1024, 0
    while unit < 3 and value >= 1024:
        value, unit = value / 1024, unit + 1
    return ("-" if size < 0 else "") + f"{value:.1f}" + "KMGT"[unit]


class Pane:
    """A shell in a detached tmux session of `width` x `height`."""

    def __init__(self, test, inst, width=120, height=32):
        # The server's socket lives in the instance's folder, which goes with the test.
        self.test, self.socket = test, inst.path("tmux.socket")
        env = inst.env({"TERM": "xterm-256color"})
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d", "-s", "live",
                        "-x", str(width), "-y", str(height),
                        "env", "PS1=[$?]$ ", f"PATH={os.environ.get('PATH', '/usr/bin:/bin')}",
                        *[f"{k}={v}" for k, v in env.items() if k in ("VRX_INSTANCE_DIR", "LC_ALL")],
                        "bash", "--norc", "--noprofile"], check=True, env=env)
        test.addCleanup(subprocess.run, ["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        self.wait_for(lambda screen: PROMPT.search(screen))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True, capture_output=True,
                              text=True).stdout

    def screen(self, escapes=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if escapes else []), "-t", "live")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "live", *keys)

    def type(self, line):
        self.tmux("send-keys", "-t", "live", "-l", line)
        self.keys("Enter")

    def wait_for(self, predicate, escapes=False, timeout=10):
        """What `predicate` finds on a settled screen. A capture can fall in the
        middle of a redraw, half old rows and half new, so a screen counts only
        once two captures in a row are the same."""
        deadline = time.monotonic() + timeout
        previous = None
        while True:
            screen = self.screen(escapes)
            if screen == previous and (found := predicate(screen)):
                return found
            if time.monotonic() > deadline:
                raise AssertionError("the screen never showed what was waited for:\n" + screen)
            previous = screen
            time.sleep(0.05)

    def lines(self):
        return self.screen().splitlines()

    def view_pid(self):
        """The process that the pane's shell runs in the foreground."""
        shell = self.tmux("display-message", "-p", "-t", "live", "#{pane_pid}").strip()
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if fields[1] == shell:
                    return int(entry)
        raise AssertionError("no process runs in the pane")

    def start_view(self, *args):
        self.type("clear; " + " ".join([support.MEMSTAT, "--live", *args]))
        self.wait_for(lambda screen: "vrxmemstat --live" in screen and "APPLICATION" in screen)

    def status_after_exit(self):
        """The exit status that the prompt shows once the view has ended."""
        def ended(screen):
            last = [line for line in screen.splitlines() if line.strip()][-1:]
            found = PROMPT.match(last[0]) if last else None
            return found and "APPLICATION" not in screen and found.group(1)
        return self.wait_for(ended)

    def terminal_is_sane(self):
        self.type("clear; stty -a | tr ';' '\\n' | tr ' ' '\\n' | grep -x -- '-\\?icanon\\|-\\?echo'")
        modes = self.wait_for(lambda screen: re.findall(r"^-?(?:icanon|echo)$", screen, re.M)
                              if len(re.findall(r"^-?(?:icanon|echo)$", screen, re.M)) == 2 else None)
        self.test.assertEqual(sorted(modes), ["echo", "icanon"])

    def alternate_screen_is_off(self):
        self.test.assertEqual(self.tmux("display-message", "-p", "-t", "live", "#{alternate_on}").strip(), "0")


def ignores(pid, number):
    """Whether the process ignores the signal, as /proc shows its dispositions."""
    with open(f"/proc/{pid}/status") as f:
        ignored = re.search(r"^SigIgn:\s*([0-9a-f]+)$", f.read(), re.M)
    return bool(int(ignored.group(1), 16) & (1 << (number - 1)))


def plain(line):
    """A captured line without its escape sequences."""
    return re.sub(r"\x1b\[[0-9;]*m", "", line)


def rows(lines):
    """The rows below the column headings: owner, database and sizes as text."""
    start = next(i for i, line in enumerate(lines) if "CURRENT" in line and "CHANGE" in line) + 1
    found = []
    for line in lines[start:]:
        fields = line.split()
        if len(fields) < 5 or line.startswith("a d p i"):
            break
        found.append(fields)
    return found


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class LiveView(unittest.TestCase):
    def setUp(self):
        self.inst = Instance(self, support.demo())
        self.pane = Pane(self, self.inst)

    def application_totals(self):
        """Each application's total current size as vrxmtrk -a -v prints it."""
        out = self.inst.run(support.MTRK, "-a", "-v").stdout.decode()
        totals, handle = {}, None
        for line in out.splitlines():
            if m := re.match(r"Memory for application handle: (\d+)", line):
                handle = m.group(1)
            elif (m := re.match(r"\s+Total: (\d+) bytes", line)) and handle:
                totals[handle], handle = int(m.group(1)), None
        self.assertGreater(len(totals), 3)
        return totals

    def test_the_screen_shows_the_header_and_vrxmtrks_values(self):
        self.pane.start_view("-i", "60")
        lines = self.pane.lines()
        clock = support.CLOCK
        self.assertIn(f"vrxmemstat --live   {clock}", lines[0])
        self.assertTrue(lines[0].rstrip().endswith("refresh every 60 s"))
        totals = self.application_totals()
        self.assertIn(f"applications {len(totals)}", lines[1])
        shown = rows(lines)
        self.assertEqual({r[0]: r[2] for r in shown}, {h: human(t) for h, t in totals.items()})
        # Largest first by default.
        self.assertEqual([r[0] for r in shown], sorted(totals, key=lambda h: -totals[h]))
        for database in {d["name"] for d in support.demo()["databases"]}:
            self.assertIn(database, lines[2])
        self.pane.keys("q")

    def test_keys_switch_views_sort_and_filter(self):
        pane = self.pane
        pane.start_view("-i", "60")
        pane.keys("d")
        pane.wait_for(lambda s: "View: databases" in s)
        names = [r[0] for r in rows(pane.lines())]
        self.assertEqual(sorted(names), sorted(d["name"] for d in support.demo()["databases"]))
        pane.keys("p")
        pane.wait_for(lambda s: "View: private sections" in s and "SECTION" in s)
        pane.keys("i")
        pane.wait_for(lambda s: "View: instance pools" in s and "POOL" in s)
        pane.keys("a")
        pane.wait_for(lambda s: "View: applications" in s)

        # s steps through maximum, high water, change and owner: by handle, from the smallest.
        pane.keys("s", "s", "s", "s")
        pane.wait_for(lambda s: "sort: owner, smallest first" in s)
        handles = [int(r[0]) for r in rows(pane.lines())]
        self.assertEqual(handles, sorted(handles))
        pane.keys("r")
        pane.wait_for(lambda s: "sort: owner, largest first" in s)
        self.assertEqual([int(r[0]) for r in rows(pane.lines())], sorted(handles, reverse=True))

        pane.keys("/", "P", "A", "Y", "Enter")
        pane.wait_for(lambda s: "filter: PAY" in s)
        filtered = rows(pane.lines())
        self.assertTrue(filtered)
        self.assertEqual({r[1] for r in filtered}, {"PAYROLL"})

        # Enter on the selected (first) application shows its pools; Esc goes back.
        pane.keys("Enter")
        pane.wait_for(lambda s: f"View: pools of application {filtered[0][0]} of PAYROLL" in s)
        pane.keys("Escape")
        pane.wait_for(lambda s: "View: applications" in s)
        pane.keys("q")
        self.assertEqual(pane.status_after_exit(), "0")

    def test_growth_between_refreshes_is_highlighted(self):
        self.pane.start_view("-i", "60")
        data = support.demo()
        grown = data["applications"][-1]
        grown["pools"][0]["current"] += 100 * 1024 * 1024
        shrunk = data["applications"][0]
        shrunk["pools"][0]["current"] //= 2
        self.inst.write("instance.json", data)
        self.pane.keys("Space")  # refresh now
        screen = self.pane.wait_for(lambda s: "+100.0M" in s and s, escapes=True)
        lines = {plain(line).split()[0]: line for line in screen.splitlines() if plain(line).strip()}
        grew, shrank = lines[str(grown["number"])], lines[str(shrunk["number"])]
        self.assertIn("+100.0M", plain(grew))
        self.assertRegex(grew, r"\x1b\[[0-9;]*\b1[;m]")  # bold
        self.assertRegex(grew, r"\x1b\[[0-9;]*\b31m")  # red
        self.assertTrue(plain(shrank).split()[-1].startswith("-"), plain(shrank))
        self.assertRegex(shrank, r"\x1b\[[0-9;]*\b32m")  # green
        self.assertNotRegex(shrank, r"\x1b\[[0-9;]*\b31m")
        self.pane.keys("q")

    def test_a_resize_redraws_to_the_new_width(self):
        self.pane.start_view("-i", "60")
        self.pane.tmux("resize-window", "-t", "live", "-x", "80", "-y", "24")
        first = self.pane.wait_for(lambda s: (l := s.splitlines()[0].rstrip()) and len(l) == 80 and l)
        self.assertTrue(first.endswith("refresh every 60 s"))
        lines = self.pane.lines()
        self.assertEqual(len(lines), 24)
        self.assertTrue(all(len(line) <= 80 for line in lines))
        self.assertTrue(rows(lines))
        self.pane.keys("q")

    def test_paging_and_the_interval_keys(self):
        self.inst.write("instance.json", support.generated("--applications", "300"))
        self.pane.start_view("-i", "60")
        page = len(rows(self.pane.lines()))
        self.assertEqual(page, 32 - 6)  # the pane's height less the header and the footer
        first = rows(self.pane.lines())
        self.pane.keys("NPage")  # the next page: none of the first one's rows
        second = self.pane.wait_for(lambda s: (r := rows(s.splitlines())) and r[0] != first[0] and r)
        self.assertFalse({r[0] for r in second} & {r[0] for r in first})
        self.pane.keys("PPage")
        self.pane.wait_for(lambda s: rows(s.splitlines()) == first)
        self.pane.keys("End")
        last = self.pane.wait_for(lambda s: (r := rows(s.splitlines())) and r[0] != first[0] and
                                  r[-1] != first[-1] and r)
        sizes = [r[2] for r in last]
        self.assertEqual(len(last), page)
        self.pane.keys("Home")
        self.pane.wait_for(lambda s: rows(s.splitlines()) == first)
        self.assertNotEqual(sizes, [r[2] for r in first])
        self.pane.keys("+")
        self.pane.wait_for(lambda s: "refresh every 300 s" in s)
        self.pane.keys("-", "-")
        self.pane.wait_for(lambda s: "refresh every 30 s" in s)
        self.pane.keys("q")
        self.assertEqual(self.pane.status_after_exit(), "0")

    def test_every_ending_restores_the_terminal(self):
        # Keys, the asynchronous requests to end, a real-time signal and a
        # crash signal, whose handler restores the terminal itself. A signal
        # ends the process by itself: the shell shows 128 plus its number.
        ending_signals = [signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGALRM, signal.SIGPIPE,
                          signal.SIGXCPU, signal.SIGVTALRM, signal.SIGRTMIN + 1, signal.SIGSEGV]
        endings = [("q", "0"), ("C-c", str(128 + signal.SIGINT))]
        endings += [(number, str(128 + number)) for number in ending_signals]
        # SIGXCPU and SIGSEGV would leave a core file.
        self.pane.type("ulimit -c 0")
        for ending, status in endings:
            with self.subTest(ending=str(ending)):
                self.pane.start_view("-i", "60")
                if isinstance(ending, str):
                    self.pane.keys(ending)
                else:
                    os.kill(self.pane.view_pid(), ending)
                self.assertEqual(self.pane.status_after_exit(), status)
                self.assertNotIn("APPLICATION", self.pane.screen())
                self.pane.alternate_screen_is_off()
                self.pane.terminal_is_sane()

    def test_a_signal_ignored_at_start_stays_ignored(self):
        pane = self.pane
        pane.type(f"clear; (trap '' USR1; exec {support.MEMSTAT} --live -i 60)")
        pane.wait_for(lambda screen: "vrxmemstat --live" in screen and "APPLICATION" in screen)
        pid = pane.view_pid()
        self.assertTrue(ignores(pid, signal.SIGUSR1), "the view does not start with SIGUSR1 ignored")
        os.kill(pid, signal.SIGUSR1)
        # The view still answers keys after the signal, and q ends it as usual.
        pane.keys("d")
        pane.wait_for(lambda s: "View: databases" in s)
        self.assertTrue(ignores(pid, signal.SIGUSR1), "the view handles SIGUSR1")
        pane.keys("q")
        self.assertEqual(pane.status_after_exit(), "0")
        pane.alternate_screen_is_off()
        pane.terminal_is_sane()

    def test_a_failing_engine_call_ends_the_view_with_its_explanation(self):
        # The instance stops: the next snapshot fails with SQL code -1032.
        self.pane.start_view("-i", "60")
        self.inst.write("instance.json", dict(support.demo(), state="stopped"))
        self.pane.keys("Space")
        self.assertEqual(self.pane.status_after_exit(), "1")
        screen = self.pane.screen()
        self.assertIn("The database manager instance is not started", " ".join(screen.split()))
        self.assertNotIn("vrxmemstat --live ", screen.splitlines()[0])
        self.pane.terminal_is_sane()

    def test_an_instance_that_is_not_started_stops_the_view_before_it_begins(self):
        # The explanation goes to standard error, as it does without the view.
        self.inst.write("instance.json", dict(support.demo(), state="stopped"))
        errors = self.inst.path("errors")
        self.pane.type(f"clear; {support.MEMSTAT} --live 2>{errors}")
        self.assertEqual(self.pane.status_after_exit(), "1")
        with open(errors) as f:
            self.assertIn("The database manager instance is not started", " ".join(f.read().split()))
        self.pane.terminal_is_sane()

    def test_without_a_terminal_it_refuses(self):
        r = self.inst.memstat("--live", status=2)
        self.assertIn(b"--live needs a terminal", r.stderr)
        self.pane.type(f"clear; TERM=dumb {support.MEMSTAT} --live")
        self.assertEqual(self.pane.status_after_exit(), "2")
        self.assertIn("TERM is unset or dumb", self.pane.screen())


if __name__ == "__main__":
    unittest.main()
