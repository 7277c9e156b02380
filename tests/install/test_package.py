"""The Debian package on this machine: installed with dpkg, both commands
run from /usr/bin on the installed demo, the German catalogs and the
completion as installed, the services' units run as they would run them,
then purged without a trace. Needs root; a vrxmtrk package installed before
is purged first."""
import glob
import os
import re
import signal
import subprocess
import sys
import unittest

import units

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PACKAGES = glob.glob(os.path.join(SOURCE, "build-package", "vrxmtrk_*.deb"))
WATCHED = ("/usr", "/etc", "/opt")
UNIT_DIR = "/usr/lib/systemd/system"
UNITS = ("vrxmemstat@.service", "vrxmemstat-textfile@.service", "vrxmemstat-textfile@.timer")
CONFIG_DIR = "/etc/vrxmemstat"
EXAMPLE = f"{CONFIG_DIR}/instance.conf.example"
TEXTFILE_DIR = "/var/lib/prometheus/node-exporter"
LIBDIR = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True).stdout.strip()
PRIVATE = f"/usr/lib/{LIBDIR}/vrxmtrk"
EXPECTED = {
    "/usr/bin/vrxmtrk",
    "/usr/bin/vrxmemstat",
    *(f"{PRIVATE}/lib{name}64.so" for name in ("vrxapp", "vrxsys", "vrxosse", "vrxwint")),
    *(f"/usr/share/vrxmtrk/locale/{language}/{catalog}.mo"
      for language in ("en", "de") for catalog in ("vrxmtrk", "vrxsql")),
    "/usr/share/vrxmtrk/demo/instance.json",
    "/usr/share/man/man1/vrxmtrk.1.gz",
    "/usr/share/man/man1/vrxmemstat.1.gz",
    "/usr/share/doc/vrxmtrk/copyright",
    "/usr/share/doc/vrxmtrk/changelog.gz",
    "/usr/share/bash-completion/completions/vrxmtrk",
    "/usr/share/bash-completion/completions/vrxmemstat",
    *(f"{UNIT_DIR}/{unit}" for unit in UNITS),
    EXAMPLE,
}


def sh(command, **kwargs):
    return subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True, text=True, **kwargs)


def installed():
    return sh("dpkg-query -W -f='${db:Status-Status}' vrxmtrk").stdout == "installed"


def tree():
    """Every path under the watched directories."""
    found = set()
    for top in WATCHED:
        for root, dirs, files in os.walk(top):
            found.update(os.path.join(root, name) for name in dirs + files)
    return found


def clean_environment():
    """Only what an administrator's shell would have: no instance named, so
    that the commands take the installed demo."""
    return {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": os.environ.get("HOME", "/root"), "LANG": "C.UTF-8"}


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing a package needs root") if "--allow-skip" in sys.argv else \
                AssertionError("run as root: the test installs and purges the package")
        if len(PACKAGES) != 1:
            raise AssertionError(f"expected one package in build-package/, found {PACKAGES}")
        if installed():
            subprocess.run(["dpkg", "--purge", "vrxmtrk"], check=True, capture_output=True)
        cls.before = tree()
        result = subprocess.run(["dpkg", "-i", PACKAGES[0]], capture_output=True, text=True)
        if result.returncode != 0:
            subprocess.run(["dpkg", "--purge", "vrxmtrk"], capture_output=True)
            raise AssertionError(f"dpkg -i failed:\n{result.stdout}{result.stderr}")
        cls.files = set(sh("dpkg -L vrxmtrk").stdout.split())

    @classmethod
    def tearDownClass(cls):
        if not installed():
            return
        subprocess.run(["dpkg", "--purge", "vrxmtrk"], capture_output=True)

    def test_1_contents_and_runpath(self):
        self.assertEqual(EXPECTED - self.files, set())
        regular = {path for path in self.files if os.path.isfile(path)}
        self.assertEqual(regular - EXPECTED, set())
        for program in ("/usr/bin/vrxmtrk", "/usr/bin/vrxmemstat"):
            dynamic = sh(f"readelf -d {program}").stdout
            self.assertIn(f"Library runpath: [$ORIGIN/../lib/{LIBDIR}/vrxmtrk]", dynamic)
        # The engine's libraries are found through the RUNPATH only, not the
        # system's search path.
        self.assertNotIn("libvrxsys64", sh("ldconfig -p").stdout)
        self.assertTrue(sh("zcat /usr/share/man/man1/vrxmemstat.1.gz | head -1").stdout.startswith(
            '.TH VRXMEMSTAT 1 "December 2026" "vrxmemstat ' + self.version() + '"'))

    def version(self):
        return sh("dpkg-query -W -f='${Version}' vrxmtrk").stdout

    def test_2_commands_run_on_the_installed_demo(self):
        env = clean_environment()
        report = sh("cd / && vrxmtrk -i -d -a -p", env=env)
        self.assertEqual(report.returncode, 0, report.stderr)
        for heading in ("Memory for instance", "Memory for database: SALES",
                        "Application memory for database: SALES", "Memory for private memory section: 0"):
            self.assertIn(heading, report.stdout)
        self.assertEqual(report.stderr, "")
        german = sh("cd / && vrxmtrk -i -d -a -p", env=dict(env, LANG="de_DE.UTF-8"))
        self.assertEqual(german.returncode, 0, german.stderr)
        self.assertIn("Speicher der Instanz", german.stdout)
        self.assertNotIn("Memory for", german.stdout)
        columns = [line for line in report.stdout.splitlines() if line.startswith("   ")]
        self.assertEqual(columns, [line for line in german.stdout.splitlines() if line.startswith("   ")])
        json_run = sh("cd / && vrxmemstat --format json | jq -e '.databases | length > 0'", env=env)
        self.assertEqual((json_run.returncode, json_run.stdout.strip()), (0, "true"), json_run.stderr)
        version = sh("vrxmemstat --version", env=env).stdout.strip()
        self.assertEqual(version, "vrxmemstat " + self.version())
        # One version: CMake's project version is the package's and the program's.
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            project = re.search(r"project\(vrxmtrk VERSION (\S+)", f.read()).group(1)
        self.assertEqual(self.version(), project)
        # Reports leave nothing in the installed demo instance.
        self.assertEqual(os.listdir("/usr/share/vrxmtrk/demo"), ["instance.json"])
        # -all changes the registry for the run: as root it may, and the
        # registry's lock stays, for the package's removal to take away.
        internal = sh("cd / && vrxmtrk -all -p", env=env)
        self.assertEqual(internal.returncode, 0, internal.stderr)
        self.assertIn("registry.lock", os.listdir("/usr/share/vrxmtrk/demo"))
        self.assertNotIn("registry", os.listdir("/usr/share/vrxmtrk/demo"))

    def test_3_german_and_completion_as_installed(self):
        locales = sh("locale -a").stdout.split()
        self.assertIn("de_DE.utf8", locales, "the package gate makes the German locale available")
        env = dict(os.environ, VRX_BIN_DIR="/usr/bin", VRX_COMPLETION_DIR="/usr/share/bash-completion/completions",
                   VRX_SOURCE_DIR=SOURCE)
        result = subprocess.run([sys.executable, "-B", os.path.join(SOURCE, "tests", "install",
                                                                    "test_language_and_completion.py")],
                                env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        # bash-completion loads the installed script on demand, by the command's name.
        loaded = sh("source /usr/share/bash-completion/bash_completion && "
                    "__load_completion vrxmemstat && complete -p vrxmemstat")
        self.assertEqual(loaded.stdout.strip(), "complete -F _vrxmemstat vrxmemstat", loaded.stderr)

    def test_4_licence_and_conffile(self):
        with open("/usr/share/doc/vrxmtrk/copyright") as f:
            paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", block, re.M))
                          for block in f.read().split("\n\n")]
        every_file = next(p for p in paragraphs if p.get("Files") == "*")
        self.assertEqual(every_file["License"], "Apache-2.0")
        # Every licence that a Files paragraph names has its text or points
        # to Debian's copy of it.
        standalone = {p["License"] for p in paragraphs if "Files" not in p and "License" in p}
        named = {name for p in paragraphs if "Files" in p for name in re.split(r"\s+and\s+", p["License"])}
        self.assertEqual(named - standalone, set())
        self.assertIn("Expat", named)
        with open("/usr/share/doc/vrxmtrk/copyright") as f:
            copyright_text = f.read()
        for common in ("Apache-2.0", "CC0-1.0"):
            self.assertIn(f'"/usr/share/common-licenses/{common}"', copyright_text)
            self.assertTrue(os.path.isfile(f"/usr/share/common-licenses/{common}"))
        with open(os.path.join(SOURCE, "LICENSE")) as ours, open("/usr/share/common-licenses/Apache-2.0") as debian:
            self.assertEqual(ours.read(), debian.read())
        conffiles = sh("dpkg-query -W -f='${Conffiles}' vrxmtrk").stdout.split()
        self.assertIn(EXAMPLE, conffiles)
        self.assertIn("prometheus-node-exporter", sh("dpkg-query -W -f='${Suggests}' vrxmtrk").stdout)

    def test_5_user_and_group(self):
        user = sh("getent passwd vrxmemstat").stdout.strip().split(":")
        self.assertEqual(len(user), 7, "the account exists")
        uid, gid, home, shell = int(user[2]), int(user[3]), user[5], user[6]
        self.assertLess(uid, 1000, "a system account")
        self.assertEqual(shell, "/usr/sbin/nologin")
        self.assertFalse(os.path.exists(home), f"no home: {home}")
        group = sh("getent group vrxmemstat").stdout.strip().split(":")
        self.assertEqual((group[0], int(group[2])), ("vrxmemstat", gid))

    def test_6_units_verify(self):
        for unit in UNITS:
            named = unit.replace("@", "@demo")
            result = sh(f"systemd-analyze verify {named}")
            self.assertEqual((result.returncode, result.stderr), (0, ""), named)
        # docs/packaging.md gives the figures (1.2 and 0.5); a lost hardening
        # option raises them above these bounds.
        for unit, bound in (("vrxmemstat@.service", 1.5), ("vrxmemstat-textfile@.service", 0.8)):
            security = sh(f"systemd-analyze security --offline=true {UNIT_DIR}/{unit}")
            exposure = re.search(r"Overall exposure level for \S+: ([0-9.]+)", security.stdout)
            self.assertIsNotNone(exposure, security.stdout + security.stderr)
            self.assertLessEqual(float(exposure.group(1)), bound, unit)
            settings = units.service_settings(f"{UNIT_DIR}/{unit}")
            self.assertEqual(settings["User"], ["vrxmemstat"])
            self.assertEqual(settings["EnvironmentFile"], [f"{CONFIG_DIR}/%i.conf"])
            self.assertTrue(settings["ExecStart"][0].startswith("/usr/bin/vrxmemstat "), unit)

    def instance_conf(self, name, **settings):
        """An instance's file made from the installed example, as an
        administrator makes it; it goes before the purge."""
        path = f"{CONFIG_DIR}/{name}.conf"
        with open(EXAMPLE) as f:
            text = f.read()
        for variable, value in settings.items():
            text, count = re.subn(rf"^{variable}=.*$", f"{variable}={value}", text, flags=re.M)
            self.assertEqual(count, 1, f"the example sets {variable} once")
        with open(path, "w") as f:
            f.write(text)
        self.addCleanup(os.remove, path)
        return units.environment_file(path)

    def command_of(self, unit, instance, variables, setting="ExecStart"):
        settings = units.service_settings(f"{UNIT_DIR}/{unit}")
        return settings, units.expand(settings[setting][0], instance, variables)

    def as_service_user(self, settings, variables, words, strace_log):
        """The command as the unit runs it: its user and group, its umask,
        only its environment file's variables, under strace."""
        environment = dict(variables, PATH="/usr/bin:/bin")
        umask = settings["UMask"][0]
        return ["setpriv", "--reuid=vrxmemstat", "--regid=vrxmemstat", "--init-groups", "--",
                "strace", "-f", "-qq", "-o", strace_log, "sh", "-c", f'umask {umask} && exec "$@"', "-", *words], \
            environment

    def assert_confined(self, settings, strace_log):
        """Everything the run called, the unit's filter lets through."""
        with open(strace_log) as f:
            trace = f.read()
        calls, families = units.traced_calls(trace)
        self.assertGreater(len(calls), 10, "strace recorded the run")
        self.assertEqual(calls - units.allowed_system_calls(settings) - {"execve"}, set())
        self.assertEqual(families - set(settings["RestrictAddressFamilies"][0].split()), set())
        self.assertEqual(units.writable_and_executable(trace), [])

    def test_7_exporter_unit_serves_metrics_as_vrxmemstat(self):
        # The demo instance; every optional list left empty, as the example has them.
        variables = self.instance_conf("packagetest", VRX_INSTANCE_DIR="", LISTEN_ADDRESS="127.0.0.1:0")
        self.assertEqual([variables[name] for name in ("WEB_CONFIG_ARGS", "SAMPLE_ARGS", "EXPORTER_ARGS")],
                         ["", "", ""])
        settings, words = self.command_of("vrxmemstat@.service", "packagetest", variables)
        self.assertNotIn("", words, "an empty list gives no argument")
        strace_log = "/tmp/vrxmemstat-package-exporter.strace"
        self.addCleanup(lambda: os.path.exists(strace_log) and os.remove(strace_log))
        command, environment = self.as_service_user(settings, variables, words, strace_log)
        exporter = subprocess.Popen(command, env=environment, cwd="/", stderr=subprocess.PIPE, text=True)
        self.addCleanup(exporter.stderr.close)
        try:
            listening = exporter.stderr.readline()
            url = re.search(r"url=(\S+)", listening)
            self.assertIsNotNone(url, listening)
            scrape = sh(f"curl -sf --max-time 10 {url.group(1)}")
            self.assertEqual(scrape.returncode, 0, scrape.stderr)
            self.assertIn('vrx_memory_pool_current_bytes{engine_instance="packagetest",scope="instance",pool="monh"} 393216',
                          scrape.stdout)
            # The one exporter runs as vrxmemstat; ExecReload signals it as
            # systemd's MAINPID.
            main = sh("pgrep -u vrxmemstat -x vrxmemstat").stdout.split()
            self.assertEqual(len(main), 1, main)
            _, reload = self.command_of("vrxmemstat@.service", "packagetest", dict(MAINPID=main[0]), "ExecReload")
            self.assertEqual(subprocess.run(reload).returncode, 0)
            self.assertIn("SIGHUP", exporter.stderr.readline())
            self.assertEqual(sh(f"curl -sf --max-time 10 {url.group(1)}").returncode, 0)
        finally:
            # systemd stops the main process, strace's child; strace ends with it.
            for child in sh(f"pgrep -P {exporter.pid}").stdout.split():
                os.kill(int(child), signal.SIGTERM)
            exporter.wait(timeout=10)
        self.assertEqual(exporter.returncode, 0)
        self.assert_confined(settings, strace_log)

    def test_8_textfile_unit_writes_as_vrxmemstat(self):
        variables = self.instance_conf("packagetest", VRX_INSTANCE_DIR="", SAMPLE_ARGS="--scope instance,database")
        settings, words = self.command_of("vrxmemstat-textfile@.service", "packagetest", variables)
        target = f"{TEXTFILE_DIR}/vrxmemstat-packagetest.prom"
        self.assertIn(target, words)
        self.assertEqual(settings["ReadWritePaths"], [f"-{TEXTFILE_DIR}"])
        # What docs/packaging.md tells the administrator to grant.
        granted = sh(f"setfacl -m u:vrxmemstat:rwx {TEXTFILE_DIR}")
        self.assertEqual(granted.returncode, 0, granted.stderr)
        strace_log = "/tmp/vrxmemstat-package-textfile.strace"
        self.addCleanup(lambda: os.path.exists(strace_log) and os.remove(strace_log))
        command, environment = self.as_service_user(settings, variables, words, strace_log)
        run = subprocess.run(command, env=environment, cwd="/", capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        status = os.stat(target)
        self.assertEqual((sh(f"stat -c %U {target}").stdout.strip(), oct(status.st_mode & 0o777)),
                         ("vrxmemstat", "0o644"), "the collector reads it as its own user")
        with open(target) as f:
            exposition = f.read()
        self.assertIn('vrx_memory_pool_current_bytes{engine_instance="packagetest",scope="database",database="SALES",pool="lockh"}',
                      exposition)
        self.assertNotRegex(exposition, r'(?m)^vrx_\w+\{[^}]*scope="application"', "SAMPLE_ARGS reached the run")
        self.assertEqual([name for name in os.listdir(TEXTFILE_DIR) if "vrxmemstat" in name],
                         ["vrxmemstat-packagetest.prom"], "no temporary file is left")
        self.assert_confined(settings, strace_log)

    def test_9_purge_leaves_nothing(self):
        result = subprocess.run(["dpkg", "--purge", "vrxmtrk"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("not empty", result.stdout + result.stderr)
        self.assertNotEqual(sh("dpkg -L vrxmtrk").returncode, 0)
        self.assertEqual(tree() - self.before, set())
        self.assertEqual([path for path in EXPECTED if os.path.exists(path)], [])
        for top in ("/lib/systemd/system", "/usr/lib/systemd/system"):
            self.assertEqual([name for name in os.listdir(top) if name.startswith("vrxmemstat")], [], top)
        self.assertFalse(os.path.exists(CONFIG_DIR))
        self.assertEqual(sh("getent passwd vrxmemstat").stdout + sh("getent group vrxmemstat").stdout, "")
        # The textfiles go with the package, and so does the account's ACL entry.
        self.assertEqual([name for name in os.listdir(TEXTFILE_DIR) if "vrxmemstat" in name], [])
        self.assertNotIn("vrxmemstat", sh(f"getfacl -pn {TEXTFILE_DIR}").stdout)
        self.assertNotRegex(sh(f"getfacl -pn {TEXTFILE_DIR}").stdout, r"user:\d+:")


if __name__ == "__main__":
    unittest.main(argv=[arg for arg in sys.argv if arg != "--allow-skip"])
