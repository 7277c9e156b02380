"""The Debian package on this machine: installed with dpkg, both commands
run from /usr/bin on the installed demo, the German catalogs and the
completion as installed, then purged without a trace. Needs root; a
vrxmtrk package installed before is purged first."""
import glob
import os
import re
import subprocess
import sys
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PACKAGES = glob.glob(os.path.join(SOURCE, "build-package", "vrxmtrk_*.deb"))
WATCHED = ("/usr", "/etc", "/opt")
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

    def test_4_purge_leaves_nothing(self):
        result = subprocess.run(["dpkg", "--purge", "vrxmtrk"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("not empty", result.stdout + result.stderr)
        self.assertNotEqual(sh("dpkg -L vrxmtrk").returncode, 0)
        self.assertEqual(tree() - self.before, set())
        self.assertEqual([path for path in EXPECTED if os.path.exists(path)], [])


if __name__ == "__main__":
    unittest.main(argv=[arg for arg in sys.argv if arg != "--allow-skip"])
