"""vrxmemstat's HTML report in a real browser: Debian's Chromium, headless,
without a network, loads the page from disk."""
import html.parser
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "memstat"))
sys.path.insert(0, os.path.dirname(__file__))
from chromium import Browser, dump_dom, png_pixels  # noqa: E402
from memstat_support import SOURCE, Instance, demo, group, pool, text  # noqa: E402

MAP_AREA = 1200 * 720
SCREENSHOT = os.path.join(SOURCE, "docs", "html-report.png")


def owner_name(scope, owner):
    return {"instance": lambda: "instance",
            "databases": lambda: f"database {owner['name']}",
            "applications": lambda: f"application {owner['handle']} of {owner['database']}",
            "privateMemory": lambda: f"private section {owner['number']}"}[scope]()


def pool_titles(sample):
    """Each pool of a JSON sample with a current size above 0, as the first
    line of its tile's title, with that size."""
    pools = []
    for scope in ("instance", "databases", "applications", "privateMemory"):
        owners = [sample[scope]] if scope == "instance" else sample[scope]
        for owner in owners:
            for p in owner["pools"]:
                label = p["name"] + (f" {p['bufferPool']}" if p["bufferPool"] else "")
                if p["current"]:
                    pools.append((f"{owner_name(scope, owner)}: {label} \u2013 {p['description']}",
                                  p["current"]))
    return pools


class Tiles(html.parser.HTMLParser):
    """The tiles of the treemap in a DOM dump: attributes and title."""

    def __init__(self):
        super().__init__()
        self.tiles, self._in_title = [], False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "rect" and "tile" in attrs.get("class", "").split():
            self.tiles.append(dict(attrs, title=""))
        self._in_title = tag == "title" and bool(self.tiles) and self.tiles[-1]["title"] == ""

    def handle_endtag(self, tag):
        if tag in ("title", "rect"):
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.tiles[-1]["title"] += data


class ReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def report(self, inst, *args):
        inst.memstat("-f", "html", "-o", inst.path("report.html"), *args)
        return "file://" + inst.path("report.html")

    def assert_area(self, area, share, what):
        expected = share * MAP_AREA
        self.assertLessEqual(abs(area - expected), max(0.01 * expected, 1), what)

    def test_one_tile_per_pool_in_proportion(self):
        inst = Instance(self, demo())
        sample = json.loads(inst.memstat("-f", "json").stdout)
        url = self.report(inst)
        pools = pool_titles(sample)
        total = sum(size for _, size in pools)

        parser = Tiles()
        parser.feed(dump_dom(url))
        by_title = {}
        for tile in parser.tiles:
            by_title.setdefault(tile["title"].split("\n")[0], []).append(tile)
        for title, size in pools:
            with self.subTest(pool=title):
                self.assertEqual(len(by_title.get(title, [])), 1)
                tile = by_title[title][0]
                self.assert_area(float(tile["width"]) * float(tile["height"]), size / total, title)
        self.assertEqual(len(parser.tiles), len(pools), "a tile that is no pool of the demo")

        # The areas as the browser lays them out, not as the file states them.
        self.browser.open(url)
        rendered = self.browser.evaluate(
            "[...document.querySelectorAll('#map rect.tile')].map(r => {"
            " const b = r.getBoundingClientRect();"
            " return [r.querySelector('title').textContent.split('\\n')[0], b.width * b.height]; })")
        self.assertEqual(len(rendered), len(pools))
        sizes = dict(pools)
        for title, area in rendered:
            self.assert_area(area, sizes[title] / total, title)
        self.assertEqual(self.browser.errors(), [])
        self.assertEqual(self.browser.requests(), [url], "the page fetched something")

    def test_sorting_by_a_column(self):
        inst = Instance(self, demo())
        self.browser.open(self.report(inst))
        column = ("[...document.querySelectorAll('#top-applications tbody tr')]"
                  ".map(r => r.cells[{}].textContent)")
        click = "document.querySelectorAll('#top-applications thead button')[{}].click()"
        current = [int(v) for v in self.browser.evaluate(
            "[...document.querySelectorAll('#top-applications tbody td:nth-child(4)')]"
            ".map(c => c.dataset.v)")]
        self.assertEqual(current, sorted(current, reverse=True), "rows come largest first")
        self.assertGreater(len(set(current)), 1)

        self.browser.evaluate(click.format(1))  # Database
        databases = self.browser.evaluate(column.format(1))
        self.assertEqual(databases, sorted(databases))
        self.browser.evaluate(click.format(1))
        self.assertEqual(self.browser.evaluate(column.format(1)), sorted(databases, reverse=True))

        self.browser.evaluate(click.format(0))  # Application: numbers, largest first
        handles = [int(h) for h in self.browser.evaluate(column.format(0))]
        self.assertEqual(handles, sorted(handles, reverse=True))
        self.assertNotEqual(handles, [int(h) for h in sorted(current)], "sorted by another column")
        self.assertEqual(self.browser.errors(), [])

    def test_hostile_names_are_text(self):
        names = [b"<script>window.pwned=1</script>", b'<img src=x onerror="window.pwned=2">',
                 b"Q\"'&amp;", b"BAD\xff"]
        stream = group(1, *(group(13, text(321, raw), pool(3, 5000 + i, 6, 7, b"<b>" + raw))
                             for i, raw in enumerate(names)))
        inst = Instance(self, {"snapshots": {"database": {"streamFile": "db.stream"}}})
        inst.write("db.stream", stream)
        self.browser.open(self.report(inst, "-s", "database"))
        page = self.browser.evaluate("document.body.innerText")
        for shown in ("<script>window.pwned=1</script>", '<img src=x onerror="window.pwned=2">',
                      "Q\"'&amp;", "BAD\\xff", "bph <b>BAD\\xff"):
            self.assertIn(shown, page)
        self.assertIsNone(self.browser.evaluate("window.pwned"))
        self.assertEqual(self.browser.evaluate("document.scripts.length"), 1)
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('img, b').length"), 0)
        self.assertEqual(self.browser.errors(), [])

    def test_screenshot_is_not_blank(self):
        inst = Instance(self, demo())
        self.browser.open(self.report(inst))
        png = self.browser.screenshot({"x": 0, "y": 0, "width": 1250, "height": 900})
        width, height, step, rows = png_pixels(png)
        self.assertEqual((width, height), (1250, 900))
        colours, white = set(), 0
        for row in rows[::4]:
            for x in range(0, width * step, step * 4):
                pixel = row[x:x + 3]
                colours.add(pixel)
                white += pixel == b"\xff\xff\xff"
        samples = len(rows[::4]) * len(range(0, width * step, step * 4))
        self.assertGreater(len(colours), 8, "the page shows hardly any colour")
        self.assertLess(white / samples, 0.5, "the page is mostly blank")
        if os.environ.get("VRX_WRITE_SCREENSHOT"):
            with open(SCREENSHOT, "wb") as f:
                f.write(png)


if __name__ == "__main__":
    unittest.main()
