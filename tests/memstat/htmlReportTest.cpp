// The HTML report: the nested treemap of a sample (areas in proportion at
// every level, small members merged, a bounded number of tiles), the
// escaping of engine text, and when the page is written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/formats.h"
#include "html/memoryMap.h"
#include "html/reportSample.h"
#include "output/textOut.h"
#include "recordingSink.h"

namespace memstat::test {
namespace {

// A frame of 1200 × 720, so a tile's area is its share of memory times 864000.
constexpr Rect kFrame{0, 0, 1200, 720};

void feed(SampleSink& sink, const std::vector<Owner>& owners, const SampleTime& time = {}) {
    sink.beginSample(time);
    for (const Owner& owner : owners)
        sink.owner(owner);
    sink.endSample();
}

// Totals: instance 500, SALES 2300, applications 7 and 8 together 300, STOCK 500, private 400,
// which makes 4000. Of the ten pools, one (14) is 0.
std::vector<Owner> smallInstance() {
    return {makeOwner(Scope::Instance, 0, {{10, 400}, {11, 100}}, ""),
            makeOwner(Scope::Database, 0, {{3, 2000}, {5, 300}, {14, 0}}, "SALES"),
            makeOwner(Scope::Application, 7, {{2, 150}, {17, 50}}, "SALES"),
            makeOwner(Scope::Application, 8, {{2, 100}}, "SALES"),
            makeOwner(Scope::Database, 0, {{3, 500}}, "STOCK"),
            makeOwner(Scope::Private, 1, {{11, 400}}, "")};
}

// The tolerance of 1e-6 absorbs rounding in the layout's floating-point rectangles.
bool inside(const Rect& inner, const Rect& outer) {
    constexpr double e = 1e-6;
    return inner.x >= outer.x - e && inner.y >= outer.y - e &&
           inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}

TEST(MemoryMap, GivesEveryPoolAnAreaInProportionNestedInItsOwnersAndRegions) {
    ReportSample sample(SortKey::Current, 1000, 20);
    feed(sample, smallInstance());
    const MemoryMap map = layOutMemory(sample, kFrame, 1000);
    EXPECT_DOUBLE_EQ(map.total, 4000);
    EXPECT_EQ(map.leastArea, 1);

    size_t pools = 0;
    std::vector<const Tile*> open;  // the groups around the current tile
    // Tiles come in pre-order, each with its depth. `open` holds the chain of groups enclosing the
    // current tile: entries at its depth or deeper are closed first, so the stack's size must
    // equal the tile's depth. For example, SALES's pool 3 of 2000 must have an area of 2000 / 4000
    // × 864000 = 432000.
    for (const Tile& tile : map.tiles) {
        EXPECT_NEAR(tile.rect.area(), tile.value / map.total * kFrame.area(), 1e-6);
        EXPECT_TRUE(inside(tile.rect, kFrame));
        while (!open.empty() && open.back()->depth >= tile.depth)
            open.pop_back();
        ASSERT_EQ(open.size(), tile.depth) << "a member without its group before it";
        if (!open.empty()) {
            EXPECT_TRUE(inside(tile.rect, open.back()->rect));
        }
        if (tile.kind == TileKind::Pool) {
            ++pools;
            EXPECT_TRUE(tile.leaf);
            EXPECT_GT(tile.value, 0) << "a pool of size 0 has no area";
        }
        if (tile.kind == TileKind::Owner && tile.scope == Scope::Application) {
            EXPECT_EQ(open.back()->kind, TileKind::Applications);
        }
        if (!tile.leaf)
            open.push_back(&tile);
    }
    EXPECT_EQ(pools, 9u);  // the ten pools but the empty one
    EXPECT_EQ(map.tiles.front().kind, TileKind::Region);
    // `index` of a region tile is passed to the sample's name(). SALES, with 2300 in its database,
    // leads STOCK's 500.
    EXPECT_EQ(sample.name(map.tiles.front().index), "SALES");  // the largest region comes first
}

// The applications are sized 10000 to 19999 beside a pool of 1e9. For each budget, the tile count
// stays within it and the leaf values still add up to the total. An Others tile of the application
// scope carries in `index` how many applications it merged, so shown plus merged must come to
// 10000.
TEST(MemoryMap, MergesWhatIsTooSmallAndKeepsToTheTileBudget) {
    // One large pool and 10,000 small applications: they cannot all show.
    std::vector<Owner> owners{makeOwner(Scope::Database, 0, {{3, 1'000'000'000}}, "DB")};
    for (uint32_t handle = 0; handle < 10'000; ++handle)
        owners.push_back(makeOwner(Scope::Application, handle, {{2, 10'000 + handle}}, "DB"));
    ReportSample sample(SortKey::Current, 1000, 20);
    feed(sample, owners);
    for (const size_t budget : {100000, 300, 40}) {
        const MemoryMap map = layOutMemory(sample, kFrame, budget);
        EXPECT_LE(map.tiles.size(), budget);
        double leaves = 0;
        size_t applications = 0;
        for (const Tile& tile : map.tiles) {
            if (tile.leaf)
                leaves += tile.value;
            if (tile.kind == TileKind::Owner)
                ++applications;
            if (tile.kind == TileKind::Others && tile.scope == Scope::Application)
                applications += tile.index;
            if (tile.kind == TileKind::Owner || tile.kind == TileKind::Pool) {
                EXPECT_GE(tile.rect.area(), map.leastArea * (1 - 1e-9));
            }
        }
        EXPECT_NEAR(leaves, map.total, map.total * 1e-12) << "the leaves cover all memory";
        EXPECT_EQ(applications, 10'000u) << "every application is shown or counted";
        // A small budget makes the layout raise the least area a tile may have, merging more
        // members.
        if (budget < 1000) {
            EXPECT_GT(map.leastArea, 1) << budget;
        }
    }
}

TEST(MemoryMap, LaysOutTheChosenSizeAndNothingForAnEmptySample) {
    // Sorting by the maximum counts only pools that have one. Here that is the instance's pool 11
    // at 9000, so that pool fills the frame and nothing else gets a tile.
    ReportSample sample(SortKey::Maximum, 1000, 20);
    std::vector<Owner> owners = smallInstance();
    owners[0].pools[1].sizes.maximum = 9000;
    feed(sample, owners);
    const MemoryMap map = layOutMemory(sample, kFrame, 1000);
    EXPECT_DOUBLE_EQ(map.total, 9000);
    ASSERT_EQ(map.tiles.size(), 2u);  // the instance and its one pool with a maximum
    EXPECT_EQ(map.tiles[1].kind, TileKind::Pool);
    EXPECT_NEAR(map.tiles[1].rect.area(), kFrame.area(), 1e-6);

    // The same ReportSample is fed again. Its layout follows the newest sample, and an empty
    // sample yields no tiles.
    feed(sample, {});
    EXPECT_TRUE(layOutMemory(sample, kFrame, 1000).tiles.empty());
}

TEST(HtmlText, ShowsEngineTextAsTextNeverAsMarkup) {
    // &, <, >, " and ' become entities. Backslashes and valid UTF-8 stay as they are, while a
    // malformed byte, NUL and tab become \x hex. The NUL case needs the explicit length 8, or the
    // string would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"SALES", "SALES"},
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"a&b \"q\" 'a'", "a&amp;b &quot;q&quot; &#39;a&#39;"},
        {"back\\slash", "back\\slash"},
        {"M\xC3\xBCnchen", "M\xC3\xBCnchen"},
        {"BAD\xFF", "BAD\\xff"},
        {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
    };
    for (const auto& [text, shown] : cases) {
        std::string out;
        appendHtmlText(out, text);
        EXPECT_EQ(out, shown) << text;
    }
}

// Each sample is stamped a second after the one before, so the last of three is 00:00:02.
std::string page(const WriteOptions& options, size_t samples, std::vector<Owner> owners) {
    TextOut out(TextOut::kInMemory);
    PoolNames names;
    const auto writer = makeWriter(options, out, names);
    for (size_t i = 0; i < samples; ++i)
        feed(*writer, owners, {.year = 2026, .month = 12, .day = 8, .second = int(i)});
    return out.text();
}

// The search resumes one past each match, so overlapping occurrences are counted too.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(HtmlWriter, WritesThePageAfterTheLastSampleOrAfterEachWhenEachIsAFile) {
    const std::vector<Owner> owners = smallInstance();
    // With three samples asked for, the page is written only once the third arrives. It then holds
    // one document with a chart of the three samples and the last sample's time.
    const WriteOptions once{.format = Format::Html, .samples = 3};
    EXPECT_EQ(page(once, 2, owners), "") << "nothing before the last sample";
    const std::string last = page(once, 3, owners);
    EXPECT_EQ(occurrences(last, "<!DOCTYPE html>"), 1u);
    EXPECT_NE(last.find("<svg id=\"chart\""), std::string::npos);
    EXPECT_NE(last.find("Totals over the last 3 samples"), std::string::npos);
    EXPECT_NE(last.find("2026-12-08T00:00:02"), std::string::npos);

    // With a file per sample, each of the two samples writes a whole page of its own.
    const std::string files =
        page({.format = Format::Html, .fileEverySample = true, .samples = 3}, 2, owners);
    EXPECT_EQ(occurrences(files, "<!DOCTYPE html>"), 2u);

    // A single sample gets no chart, but it does get the treemap's tiles and a table row for each
    // of its two applications.
    const std::string single = page({.format = Format::Html}, 1, owners);
    EXPECT_EQ(single.find("<svg id=\"chart\""), std::string::npos) << "no chart of one sample";
    EXPECT_EQ(occurrences(single, "<rect class=\"tile"), 9u);
    EXPECT_EQ(occurrences(single, "<tr><td class=\"n\" data-v=\""), 2u) << "two applications";
    EXPECT_EQ(occurrences(single, "<script>"), 1u);
}

TEST(HtmlWriter, EscapesTheEngineNamesEverywhere) {
    std::vector<Owner> owners = smallInstance();
    for (Owner& owner : owners) {
        if (!owner.database.empty())
            owner.database = "<script>alert(1)</script>";
    }
    // The buffer pool name tries to close an attribute and open an element. Only the page's own
    // single script tag may remain, and no <img at all.
    owners[1].pools[0].bufferPool = "\"><img src=x>";
    const std::string html = page({.format = Format::Html}, 1, owners);
    EXPECT_EQ(occurrences(html, "<script>"), 1u);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

}  // namespace
}  // namespace memstat::test
