"""vrxmemstat's options and live keys as its tables hold them (printed by
vrxmemstat_options), against every place that repeats them by hand: --help,
the manual page's OPTIONS section, the bash completion and the README. An
option or key added to, or dropped from, one place only fails here."""
import json
import os
import re
import shlex
import subprocess
import unittest

SOURCE = os.environ.get("VRX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
_BIN = os.path.join(SOURCE, "build", "bin")
MEMSTAT = os.environ.get("VRX_MEMSTAT", os.path.join(_BIN, "vrxmemstat"))
TABLE = os.environ.get("VRX_OPTION_TABLE", os.path.join(_BIN, "vrxmemstat_options"))


def read(*path):
    with open(os.path.join(SOURCE, *path), encoding="utf-8") as f:
        return f.read()


def roff(text):
    """A roff line with its escaped dashes and font changes made plain."""
    return re.sub(r"\\f[BIRP]", "", text.replace("\\-", "-"))


def words(text):
    return set(re.findall(r"[\w][\w-]*", text))


def help_options(text):
    """name -> (letter, argument, text) of each option that --help lists."""
    options, current = {}, None
    for line in text.splitlines():
        if m := re.match(r"  (?:-(\S), |    )--([a-z][a-z.-]*)(?: (\S+))?(?:\s+(.*))?$", line):
            current = m.group(2)
            options[current] = [m.group(1), m.group(3), m.group(4) or ""]
        elif current and line.startswith(" " * 28):
            options[current][2] += " " + line.strip()
        else:
            current = None
    return {name: tuple(o) for name, o in options.items()}


def manual_options(page):
    """name -> (letter, argument, body) of each tagged paragraph of OPTIONS."""
    section = page.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    options = {}
    for entry in section.split(".TP\n")[1:]:
        tag, _, body = entry.partition("\n")
        tokens = [t for t in roff(tag).replace('"', " ").split()[1:] if t != ","]
        names = [t for t in tokens if t.startswith("--")]
        letters = [t[1:] for t in tokens if re.fullmatch(r"-\w", t)]
        after = tokens[tokens.index(names[0]) + 1:] if names else []
        options[names[0][2:]] = (letters[0] if letters else None, after[0] if after else None, body)
    return options


def completion_parts(script):
    """The options offered after '-', and for each case branch of the
    previous word: its patterns and the words that it offers (or None)."""
    offered = re.search(r"compgen -W '(--[^']*)'", script).group(1).split()
    block = script.split("case $prev in", 1)[1].split("esac", 1)[0].replace("\\\n", " ")
    branches = []
    for branch in block.split(";;"):
        if ")" not in branch:
            continue
        pattern, body = branch.split(")", 1)
        values = re.search(r"-W '([^']*)'", body)
        branches.append((re.findall(r"-[-\w.]+", pattern), values.group(1).split() if values else None))
    return [o[2:] for o in offered], branches


def single_keys(keys):
    """'a d p i' -> a, d, p, i; '+/-' -> +, -; '/' stays a key."""
    return re.split(r" |(?<=\S)/(?=\S)", keys)


class OptionTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = json.loads(subprocess.run([TABLE], check=True, capture_output=True, text=True).stdout)
        cls.options = {o["name"]: o for o in cls.table["options"]}
        result = subprocess.run([MEMSTAT, "--help"], check=True, capture_output=True, text=True)
        cls.help = help_options(result.stdout)
        cls.help_text = result.stdout
        cls.manual = manual_options(read("docs", "vrxmemstat.1"))
        cls.offered, cls.branches = completion_parts(read("packaging", "completions", "vrxmemstat"))

    def test_every_place_lists_the_options_of_the_table_and_no_other(self):
        names = [o["name"] for o in self.table["options"]]
        self.assertEqual(list(self.help), names, "--help")
        self.assertEqual(sorted(self.manual), sorted(names), "docs/vrxmemstat.1 OPTIONS")
        self.assertEqual(sorted(self.offered), sorted(names), "the completion's options")

    def test_short_letters_and_value_names_agree(self):
        for name, option in self.options.items():
            with self.subTest(option=name):
                letter, argument, _ = self.help[name]
                self.assertEqual((letter, argument), (option["letter"], option["argument"]), "--help")
                letter, argument, _ = self.manual[name]
                self.assertEqual(letter, option["letter"], "manual page")
                self.assertEqual(argument and argument.lower(), option["argument"] and option["argument"].lower(),
                                 "manual page")
        # The synopsis names no letter that the table lacks.
        synopsis = roff(read("docs", "vrxmemstat.1").split(".SH SYNOPSIS", 1)[1].split(".SH ", 1)[0])
        letters = {o["letter"] for o in self.table["options"]} - {None}
        self.assertLessEqual(set(re.findall(r"(?<![-\w])-(\w)\b", synopsis)), letters)

    def test_the_completion_knows_which_options_take_a_value_and_by_which_letters(self):
        patterns = [word for pattern, _ in self.branches for word in pattern]
        taking = {name for name, o in self.options.items() if o["argument"]}
        self.assertEqual({w[2:] for w in patterns if w.startswith("--")}, taking)
        expected_letters = {"-" + o["letter"] for o in self.options.values() if o["argument"] and o["letter"]}
        self.assertEqual({w for w in patterns if not w.startswith("--")}, expected_letters)
        for pattern, _ in self.branches:
            for short, long in zip(pattern, pattern[1:]):
                if not short.startswith("--") and long.startswith("--"):
                    self.assertEqual(self.options[long[2:]]["letter"], short[1:], pattern)

    def test_fixed_values_are_offered_and_documented(self):
        for pattern, values in self.branches:
            for name in (w[2:] for w in pattern if w.startswith("--")):
                with self.subTest(option=name):
                    self.assertEqual(values or [], self.options[name]["values"], "the completion")
        for name, option in self.options.items():
            for value in option["values"]:
                with self.subTest(option=name, value=value):
                    self.assertIn(value, words(roff(self.manual[name][2])), "manual page")
                    self.assertIn(value, words(self.help[name][2]), "--help")

    def test_the_manual_names_what_listen_refuses(self):
        listen = roff(self.manual["web.listen-address"][2])
        for rule in self.table["modeRules"]:
            if rule["mode"] == "listen":
                self.assertIn("--" + rule["option"], listen)

    def test_the_live_keys_agree_with_the_key_table(self):
        keys = self.table["liveKeys"]
        every_key = sorted(k for key in keys for k in single_keys(key["keys"]))

        live = self.manual["live"][2]
        legend = live.split("Keys:", 1)[1].split("quits.", 1)[0]
        manual_keys = []
        for line in legend.splitlines():
            macro, _, arguments = line.partition(" ")
            if macro in (".B", ".BR"):
                parts = shlex.split(roff(arguments))
                manual_keys += (parts if macro == ".B" else parts[0::2])
        self.assertEqual(sorted(manual_keys), every_key, "manual page")

        readme = read("README.md")
        paragraph = readme.split("Keys: `", 1)[1].split("quits.", 1)[0]
        self.assertEqual(sorted(re.findall(r"`([^`]+)`", "`" + paragraph)), every_key, "README")
        footers = [line for line in readme.splitlines() if line.startswith(keys[0]["keys"] + " ")]
        self.assertTrue(footers, "README shows the footer")
        self.assertEqual(set(footers), {self.table["keyLegend"]}, "README's footer")

        help_keys = self.help["live"][2].split("keys: ", 1)[1].split(", ")
        self.assertLessEqual({entry.rsplit(" ", 1)[0] for entry in help_keys}, {key["keys"] for key in keys},
                             "--help")


if __name__ == "__main__":
    unittest.main()
