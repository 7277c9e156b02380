"""The commands as installed: vrxmtrk in German, picked by the locale
variables, with columns and legends unchanged, and the bash completion of
both commands. ctest runs it on the build tree; the package gate runs it on
the commands and completions that the package installed (VRX_BIN_DIR,
VRX_COMPLETION_DIR)."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("VRX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("VRX_BIN_DIR", os.path.join(SOURCE, "build", "bin"))
COMPLETIONS = os.environ.get("VRX_COMPLETION_DIR", os.path.join(SOURCE, "packaging", "completions"))
CATALOGS = {
    "en": os.path.join(SOURCE, "sqo", "messages", "vrxmtrk.po"),
    "de": os.path.join(SOURCE, "sqo", "messages", "vrxmtrk.de.po"),
    "sql-en": os.path.join(SOURCE, "standin", "sys", "msg", "vrxsql.po"),
    "sql-de": os.path.join(SOURCE, "standin", "sys", "msg", "vrxsql.de.po"),
}
LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE")


def catalog(path):
    """msgid -> msgstr of a .po file, continuation lines joined."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entries = {}
    pattern = r'^msgid "(.*)"\nmsgstr ((?:".*"\n?)+)'
    for msgid, strings in re.findall(pattern, text, re.M):
        entries[msgid] = "".join(re.findall(r'"(.*)"', strings)).encode().decode("unicode_escape").encode("latin-1").decode()
    entries.pop("", None)
    return entries


def run(args, instance=None, **locale):
    env = {k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES}
    env.pop("VRX_INSTANCE_DIR", None)
    env.update(locale)
    if instance:
        env["VRX_INSTANCE_DIR"] = instance
    return subprocess.run([os.path.join(BIN, args[0]), *args[1:]], env=env, capture_output=True, text=True)


class Catalogs(unittest.TestCase):
    def test_every_message_is_translated_with_its_inserts(self):
        for english, german in (("en", "de"), ("sql-en", "sql-de")):
            en, de = catalog(CATALOGS[english]), catalog(CATALOGS[german])
            self.assertEqual(sorted(en), sorted(de), german)
            for number, text in en.items():
                with self.subTest(catalog=german, message=number):
                    self.assertTrue(de[number].strip())
                    self.assertEqual(re.findall(r"%[12%]", text), re.findall(r"%[12%]", de[number]))
                    # The SQL message keeps its identifier first, as scripts grep for it.
                    self.assertEqual(text.split()[0] if english.startswith("sql") else "",
                                     de[number].split()[0] if english.startswith("sql") else "")


class German(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vrxmtrk-de-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        demo = os.path.join(BIN, "..", "share", "vrxmtrk", "demo", "instance.json")
        with open(demo) as f:
            data = json.load(f)
        data["clock"] = "2026-12-08 18:30:00"
        with open(os.path.join(self.dir, "instance.json"), "w") as f:
            json.dump(data, f)

    def heading_pattern(self, language, number):
        text = catalog(CATALOGS[language])[number]
        return re.compile(re.escape(text).replace("%1", "(.*)").replace("%2", "(.*)") + "$")

    def test_the_locale_variables_choose_the_catalog_in_their_order(self):
        german_head = "Speicherverfolgung am 2026/12/08 um 18:30:00"
        english_head = "Tracking memory on: 2026/12/08 at 18:30:00"
        for locale, head in (
            ({"LANG": "de_DE.UTF-8"}, german_head),
            ({"LANG": "de_DE"}, german_head),
            ({"LC_MESSAGES": "de_AT.UTF-8", "LANG": "en_US.UTF-8"}, german_head),
            ({"LC_ALL": "de_CH.UTF-8@euro", "LANG": "C"}, german_head),
            ({"LC_ALL": "C", "LANG": "de_DE.UTF-8"}, english_head),
            ({"LC_ALL": "fr_FR.UTF-8"}, english_head),
            ({}, english_head),
        ):
            with self.subTest(**locale):
                result = run(["vrxmtrk", "-i"], self.dir, **locale)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.splitlines()[0], head)

    def test_headings_are_german_and_the_columns_unchanged(self):
        for args in (["-i", "-d", "-a", "-p"], ["-i", "-d", "-a", "-p", "-v", "-w"]):
            with self.subTest(args=args):
                en = run(["vrxmtrk", *args], self.dir, LANG="C")
                de = run(["vrxmtrk", *args], self.dir, LANG="de_DE.UTF-8")
                self.assertEqual((en.returncode, de.returncode), (0, 0), en.stderr + de.stderr)
                en_lines, de_lines = en.stdout.splitlines(), de.stdout.splitlines()
                self.assertEqual(len(en_lines), len(de_lines))
                translated = 0
                for english, german in zip(en_lines, de_lines):
                    if english == german:
                        continue
                    translated += 1
                    numbers = [n for n in ("0", "1", "2", "3", "21", "22", "23", "24", "25", "26")
                               if self.heading_pattern("en", n).match(english)]
                    self.assertEqual(len(numbers), 1, english)
                    inserts = self.heading_pattern("en", numbers[0]).match(english).groups()
                    german_match = self.heading_pattern("de", numbers[0]).match(german)
                    self.assertIsNotNone(german_match, (english, german))
                    self.assertEqual(german_match.groups(), inserts)
                self.assertGreater(translated, 5)

    def test_help_is_german_and_its_legends_unchanged(self):
        en = run(["vrxmtrk", "-h", "-all"], LANG="C").stdout
        de = run(["vrxmtrk", "-h", "-all"], LANG="de_DE.UTF-8").stdout
        self.assertTrue(de.startswith("Aufruf: vrxmtrk [-i]"), de)
        en_legend = en.split("Memory pool names:\n", 1)[1]
        de_legend = de.split("Namen der Speicherpools:\n", 1)[1]
        self.assertEqual(en_legend.replace("Standard pools:", "Standardpools:")
                         .replace("Internal pools, shown with -all:", "Interne Pools, angezeigt mit -all:"),
                         de_legend)
        options = de.split("Optionen:\n", 1)[1].split("\nNamen der Speicherpools:", 1)[0]
        self.assertEqual([line for line in options.splitlines() if len(line) > 80], [])

    def test_an_engine_failure_is_explained_in_german(self):
        with open(os.path.join(self.dir, "instance.json"), "w") as f:
            json.dump({"faults": {"getDateTime": -5}}, f)
        for command in (["vrxmtrk", "-i"], ["vrxmemstat"]):
            with self.subTest(command=command[0]):
                result = run(command, self.dir, LANG="de_DE.UTF-8")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("SQL6103N  Beim Aufruf eines Dienstes", result.stdout + result.stderr)
                self.assertIn('Rückgabecode "-5"', " ".join((result.stdout + result.stderr).split()))


def completions(command, words, current):
    """COMPREPLY of the installed completion for the command line `words`,
    the cursor in word `current`, as bash calls it on Tab."""
    line = " ".join(words)
    script = f"""
        source {json.dumps(os.path.join(COMPLETIONS, command))}
        registered=$(complete -p {command}) || exit 3
        function=${{registered#*-F }}; function=${{function%% *}}
        COMP_WORDS=({" ".join(json.dumps(w) for w in words)})
        COMP_CWORD={current}
        COMP_LINE={json.dumps(line)}
        COMP_POINT=${{#COMP_LINE}}
        "$function" {command} "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True, text=True,
                            cwd=tempfile.gettempdir())
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return sorted(filter(None, result.stdout.split("\n")))


def help_options():
    """The long options that vrxmemstat --help lists, sorted."""
    result = run(["vrxmemstat", "--help"])
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return sorted(re.findall(r"^  (?:-\S, |    )(--[a-z][a-z.-]*)", result.stdout, re.M))


class Completion(unittest.TestCase):
    def test_vrxmemstat(self):
        for words, expected in (
            (["vrxmemstat", "--fo"], ["--format"]),
            (["vrxmemstat", "--format", ""], ["csv", "html", "json", "jsonl", "prometheus", "table"]),
            (["vrxmemstat", "-f", "js"], ["json", "jsonl"]),
            (["vrxmemstat", "--format", "=", "pr"], ["prometheus"]),
            (["vrxmemstat", "--format", "="], ["csv", "html", "json", "jsonl", "prometheus", "table"]),
            (["vrxmemstat", "--sc"], ["--scope"]),
            (["vrxmemstat", "--scope", "instance,da"], ["instance,database"]),
            (["vrxmemstat", "-s", ""], ["application", "database", "instance", "private"]),
            (["vrxmemstat", "--sort", "h"], ["high-water"]),
            (["vrxmemstat", "--a"], ["--all-pools", "--application"]),
            (["vrxmemstat", "--top", ""], []),
            (["vrxmemstat", "--format", "json", "--"], help_options()),
            (["vrxmemstat", "--li"], ["--listen", "--live"]),
            (["vrxmemstat", ""], []),
        ):
            with self.subTest(line=" ".join(words)):
                self.assertEqual(completions("vrxmemstat", words, len(words) - 1), expected)

    def test_vrxmtrk_offers_each_option_once_and_not_m_with_w(self):
        everything = sorted("-i -d -a -p -m -w -v -all -r -h".split())
        for words, expected in (
            (["vrxmtrk", ""], everything),
            (["vrxmtrk", "-a"], ["-a", "-all"]),
            (["vrxmtrk", "-i", "-"], [o for o in everything if o != "-i"]),
            (["vrxmtrk", "-m", "-"], [o for o in everything if o not in ("-m", "-w")]),
            (["vrxmtrk", "-w", "-v", "-"], [o for o in everything if o not in ("-m", "-w", "-v")]),
            (["vrxmtrk", "-r", ""], []),
        ):
            with self.subTest(line=" ".join(words)):
                self.assertEqual(completions("vrxmtrk", words, len(words) - 1), expected)


if __name__ == "__main__":
    unittest.main()
