// The live view apart from the terminal: its rows per view, their order by
// each column (sorted only as far as a page needs), the changes between
// samples, the filter, an owner's pools, and the screen composed from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "live/liveModel.h"
#include "live/liveScreen.h"
#include "output/textOut.h"
#include "recordingSink.h"
#include "sample/filters.h"

namespace memstat::test {
namespace {

// Gives `model` the next sample, of `owners`.
void update(LiveModel& model, const std::vector<Owner>& owners, SampleTime time = {}) {
    // Fills the store the model hands out for its next sample, and calls update() only after
    // endSample(), so the model takes in a complete sample.
    SampleStore& sample = model.next();
    sample.beginSample(time);
    for (const Owner& owner : owners)
        sample.owner(owner);
    sample.endSample();
    model.update();
}

// Owner sizes: current from the pools; maximum and high water set per pool.
Owner sized(Scope scope, uint32_t number, std::string database, Size current, Size maximum,
            Size highWater) {
    // Each owner made here has one pool, of id 2, so pools[0] is its only pool and its current
    // size is the owner's; maximum and high water may be left empty, as with std::nullopt below.
    Owner owner = makeOwner(scope, number, {{2, current}}, std::move(database));
    owner.pools[0].sizes.maximum = maximum;
    owner.pools[0].sizes.highWater = highWater;
    return owner;
}

// One sample of every scope: an instance section with pools of 400 and 100, databases SALES (2300)
// and STOCK (500), applications 7 and 8 of SALES and 3 of STOCK, and a private section of 400. The
// three applications order differently by current, maximum and high water, and application 3 has
// no maximum.
std::vector<Owner> instance() {
    return {makeOwner(Scope::Instance, 0, {{10, 400}, {11, 100}}, ""),
            makeOwner(Scope::Database, 0, {{3, 2000}, {5, 300}}, "SALES"),
            sized(Scope::Application, 7, "SALES", 200, 900, 300),
            sized(Scope::Application, 8, "SALES", 100, 950, 100),
            sized(Scope::Application, 3, "STOCK", 150, std::nullopt, 500),
            makeOwner(Scope::Database, 0, {{3, 500}}, "STOCK"),
            makeOwner(Scope::Private, 1, {{11, 400}}, "")};
}

// The owner text of every row in the current view, in display order, read through one page that
// spans all rows.
std::vector<std::string> owners(LiveModel& model) {
    std::vector<std::string> texts;
    for (const LiveRow& row : model.page(0, model.rowCount()))
        texts.push_back(model.ownerText(row));
    return texts;
}

using Names = std::vector<std::string>;

TEST(LiveModel, EachViewListsItsRowsLargestFirst) {
    LiveModel model;
    update(model, instance());
    // The first view is the applications, by current size: 7 (200), 3 (150), 8 (100).
    EXPECT_EQ(owners(model), (Names{"7", "3", "8"}));
    model.show(LiveView::Databases);
    // Databases by their own pools: SALES 2300 before STOCK 500.
    EXPECT_EQ(owners(model), (Names{"SALES", "STOCK"}));
    model.show(LiveView::Private);
    EXPECT_EQ(owners(model), (Names{"1"}));
    model.show(LiveView::Instance);
    // The instance view's rows are the section's two pools, so the largest row is the one of 400.
    EXPECT_EQ(model.rowCount(), 2u);
    EXPECT_EQ(model.sizesOf(model.page(0, 2)[0]).current, 400);
    const LiveModel::Totals& totals = model.totals();
    // Every pool counted once: 500 of the instance, 2300 and 500 of the databases, 450 of the
    // applications and 400 private, 4150 in all.
    EXPECT_EQ(totals.all, 400 + 100 + 2300 + 450 + 500 + 400);
    EXPECT_EQ(totals.applications, 3u);
    // A database's total adds its applications: SALES 2300 + 200 + 100 = 2600, STOCK 500 + 150 =
    // 650.
    EXPECT_EQ(totals.databases,
              (std::vector<std::pair<std::string, int64_t>>{{"SALES", 2600}, {"STOCK", 650}}));
}

TEST(LiveModel, TheOrderFollowsTheSortColumnAndReverses) {
    struct Case {
        int presses;  // of s, from the current size
        bool reversed;
        Names order;
    };
    // Six presses go round to the current size again, so the cycle has six columns. By maximum, 8
    // (950) comes before 7 (900), and 3, which has none, stays last when reversed. By high water
    // the order is 3 (500), 7 (300), 8 (100). The fifth press orders by database, so SALES's 7 and
    // 8 come before STOCK's 3.
    const Case cases[] = {
        {0, false, {"7", "3", "8"}},
        {0, true, {"8", "3", "7"}},
        // A size the engine did not give comes last, in either direction.
        {1, false, {"8", "7", "3"}},
        {1, true, {"7", "8", "3"}},
        {2, false, {"3", "7", "8"}},
        {2, true, {"8", "7", "3"}},
        // No change before a second sample: all equal, in the sample's order.
        {3, false, {"7", "8", "3"}},
        {4, false, {"3", "7", "8"}},
        {4, true, {"8", "7", "3"}},
        {5, false, {"7", "8", "3"}},
        {5, true, {"3", "7", "8"}},   // by database, then order
        {6, false, {"7", "3", "8"}},  // round to the current size
    };
    for (const Case& c : cases) {
        // A new model for each case, so the presses count from the first column and no reversal
        // carries over.
        LiveModel model;
        update(model, instance());
        for (int i = 0; i < c.presses; ++i)
            model.cycleSort();
        if (c.reversed)
            model.reverse();
        // On failure, names the column reached and whether the order was reversed.
        EXPECT_EQ(owners(model), c.order)
            << columnName(model.sortColumn()) << (c.reversed ? " reversed" : "");
    }
}

TEST(LiveModel, EveryPageIsTheSliceOfTheWholeOrder) {
    // A fixed seed makes the 3000 owners the same on every run.
    std::mt19937 random(7);
    std::vector<Owner> many;
    // Numbers fall from 3000 to 1 against the sample's order, every third owner is in B and the
    // rest in A, and currents under 500 and maxima under 50 give many ties, so each column's tie
    // order is tested too.
    for (uint32_t handle = 0; handle < 3000; ++handle)
        many.push_back(sized(Scope::Application, 3000 - handle, handle % 3 ? "A" : "B",
                             static_cast<int64_t>(random() % 500),
                             static_cast<int64_t>(random() % 50), static_cast<int64_t>(random())));
    for (int presses = 0; presses < 6; ++presses) {
        for (const bool reversed : {false, true}) {
            // Both models get the same sample and key presses; whole is read in one page of every
            // row, paged only in pages of 20, so a page that differs from the matching slice of
            // whole shows as a mismatched index.
            LiveModel whole, paged;
            for (LiveModel* model : {&whole, &paged}) {
                update(*model, many);
                for (int i = 0; i < presses; ++i)
                    model->cycleSort();
                if (reversed)
                    model->reverse();
            }
            const auto all = whole.page(0, whole.rowCount());
            // Pages asked for as a person scrolls: down a little, back to the
            // top, a jump, a step back, the end.
            for (const size_t first : {20, 0, 1500, 1480, 2990, 2999, 3000}) {
                const auto page = paged.page(first, 20);
                // The page is cut at the end: 20 rows from 1480, 10 from 2990, 1 from 2999 and
                // none from 3000.
                ASSERT_EQ(page.size(), std::min<size_t>(20, 3000 - first));
                // Rows are compared by their index into the sample, so equal sizes in a different
                // order still fail.
                for (size_t i = 0; i < page.size(); ++i)
                    ASSERT_EQ(page[i].index, all[first + i].index)
                        << columnName(whole.sortColumn()) << " row " << first + i;
            }
        }
    }
    // And the whole order is by the current size, ties in the sample's order.
    LiveModel model;
    update(model, many);
    const auto rows = model.page(0, 3000);
    // Descending by current size, a tie kept in rising index, that is, in sample order.
    EXPECT_TRUE(std::ranges::is_sorted(rows, [&](const LiveRow& a, const LiveRow& b) {
        // Every owner here was given a current size, so the dereference has a value.
        const int64_t x = *model.sizesOf(a).current, y = *model.sizesOf(b).current;
        return x != y ? x > y : a.index < b.index;
    }));
}

TEST(LiveModel, RowsCompareWithTheSampleBefore) {
    LiveModel model;
    update(model, instance());
    // The first sample has none before it, so its three application rows show no trend and no
    // change.
    for (const LiveRow& row : model.page(0, 3)) {
        EXPECT_EQ(row.trend, Trend::Same) << "nothing is new in the first sample";
        EXPECT_FALSE(row.change);
    }
    // The second sample: 7 from 200 to 260, 8 from 100 to 40, 3 unchanged, and 9 added with 5 in
    // each size.
    std::vector<Owner> next = instance();
    next[2].pools[0].sizes.current = 260;  // application 7 grows
    next[3].pools[0].sizes.current = 40;   // 8 shrinks
    next.push_back(sized(Scope::Application, 9, "STOCK", 5, 5, 5));
    update(model, next);
    struct Expected {
        std::string owner;
        Trend trend;
        std::optional<int64_t> change;
    };
    // Still by current size, 260, 150, 40, 5; an owner that was in the sample before has a change,
    // even 0, while the new owner 9 has none.
    const std::vector<Expected> expected{{"7", Trend::Grew, 60},
                                         {"3", Trend::Same, 0},
                                         {"8", Trend::Shrank, -60},
                                         {"9", Trend::New, std::nullopt}};
    const auto rows = model.page(0, 10);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(model.ownerText(rows[i]), expected[i].owner);
        EXPECT_EQ(rows[i].trend, expected[i].trend) << expected[i].owner;
        EXPECT_EQ(rows[i].change, expected[i].change) << expected[i].owner;
    }
    // Sorting by the change puts the growth first and the new row last.
    for (int i = 0; i < 3; ++i)
        model.cycleSort();
    // Three presses reach the change column: +60, 0, -60, then 9, with no change, last.
    EXPECT_EQ(owners(model), (Names{"7", "3", "8", "9"}));
    // An owner's pools compare with that owner's pools of the sample before.
    ASSERT_TRUE(model.open(0));
    ASSERT_EQ(model.rowCount(), 1u);
    EXPECT_EQ(model.page(0, 1)[0].change, 60);
}

TEST(LiveModel, TheFilterKeepsDatabasesByNameIgnoringCase) {
    LiveModel model;
    update(model, instance());
    // The filter sal matches SALES despite the case, so of the applications only 7 and 8 stay.
    model.filter("sal");
    EXPECT_EQ(owners(model), (Names{"7", "8"}));
    model.show(LiveView::Databases);
    EXPECT_EQ(owners(model), (Names{"SALES"}));
    model.show(LiveView::Private);
    EXPECT_EQ(owners(model), (Names{"1"})) << "sections have no database to filter by";
    model.show(LiveView::Applications);
    // A filter matching nothing leaves no rows, and an empty filter brings all three back.
    model.filter("nothing");
    EXPECT_EQ(model.rowCount(), 0u);
    model.filter("");
    EXPECT_EQ(model.rowCount(), 3u);
}

TEST(LiveModel, AnOpenOwnerFollowsItsKeyAcrossSamplesUntilItGoes) {
    LiveModel model;
    update(model, instance());
    model.show(LiveView::Databases);
    // Databases sort SALES 2300, STOCK 500, so row 1 is STOCK; opening it switches to the pools
    // view.
    ASSERT_TRUE(model.open(1));  // STOCK
    EXPECT_EQ(model.view(), LiveView::Pools);
    EXPECT_EQ(model.databaseText(model.page(0, 1)[0]), "STOCK");
    std::vector<Owner> next = instance();
    std::swap(next[1], next[5]);  // the databases in the other order
    update(model, next);
    // The open owner is found by its key, not its row, so STOCK's one pool is still shown after
    // the swap.
    ASSERT_EQ(model.rowCount(), 1u);
    EXPECT_EQ(model.databaseText(model.page(0, 1)[0]), "STOCK");
    // After the swap, element 1 is STOCK's database owner.
    next.erase(next.begin() + 1);  // STOCK is gone
    update(model, next);
    // With its owner gone, the model returns to the databases view it was opened from and holds no
    // open owner.
    EXPECT_EQ(model.view(), LiveView::Databases);
    EXPECT_FALSE(model.openOwner());
    // Only SALES is left, so there is no row 5.
    EXPECT_FALSE(model.open(5)) << "no such row";
    model.show(LiveView::Instance);
    EXPECT_FALSE(model.open(0)) << "a pool has no pools";
}

TEST(LiveScreen, KeepInViewScrollsAsLittleAsItCan) {
    struct Case {
        size_t first, cursor, rows, page, wantFirst, wantCursor;
    };
    // Each case is first, cursor, rows, page, then the first row and cursor wanted. A cursor just
    // below the page scrolls by one (0 becomes 1), a cursor above becomes first (40), SIZE_MAX is
    // cut to the last row 99 with first 99 - 10 + 1 = 90, first 95 is pulled back to 90 to keep
    // the page full, fewer rows than a page give first 0, no rows give 0 and 0, and a page of 0
    // puts first at the cursor.
    const Case cases[] = {
        {0, 0, 100, 10, 0, 0},
        {0, 9, 100, 10, 0, 9},
        {0, 10, 100, 10, 1, 10},
        {50, 40, 100, 10, 40, 40},
        {0, SIZE_MAX, 100, 10, 90, 99},
        {95, 95, 100, 10, 90, 95},
        {5, 3, 4, 10, 0, 3},
        {7, 7, 0, 10, 0, 0},
        {3, 5, 100, 0, 5, 5},
    };
    for (const Case& c : cases) {
        LiveState state;
        state.first = c.first;
        state.cursor = c.cursor;
        keepInView(state, c.rows, c.page);
        EXPECT_EQ(state.first, c.wantFirst) << c.first << " " << c.cursor << " " << c.rows;
        EXPECT_EQ(state.cursor, c.wantCursor) << c.first << " " << c.cursor << " " << c.rows;
    }
}

TEST(LiveScreen, TheScreenFitsItsSizeAndMarksWhatChanged) {
    LiveModel model;
    std::vector<Owner> owners = instance();
    // The database name carries an escape sequence, which the test expects to reach the screen
    // only as text.
    owners[1].database = "SAL\x1b[2JES";  // a name that would clear the screen
    // Two samples, so rows have changes; the header is expected to show the second sample's time.
    update(model, owners, {2026, 12, 8, 9, 5, 7, 0});
    // 7 grows from 200 to 500 and 8 shrinks from 100 to 10, the +300 and -90 looked for below.
    owners[2].pools[0].sizes.current = 500;
    owners[3].pools[0].sizes.current = 10;
    update(model, owners, {2026, 12, 8, 9, 5, 9, 0});
    LiveState state;
    state.intervalMs = 500;
    // At every width the screen is exactly 12 lines, each padded or cut to the width, with no
    // escape byte left in any line.
    for (const int width : {120, 80, 30}) {
        const auto lines = composeScreen(model, state, width, 12);
        ASSERT_EQ(lines.size(), 12u);
        for (const ScreenLine& line : lines) {
            EXPECT_EQ(line.text.size(), static_cast<size_t>(width)) << line.text;
            EXPECT_EQ(line.text.find('\x1b'), std::string::npos) << line.text;
        }
    }
    const auto lines = composeScreen(model, state, 120, 12);
    EXPECT_NE(lines[0].text.find("2026-12-08 09:05:09"), std::string::npos);
    EXPECT_NE(lines[0].text.find("refresh every 0.5 s"), std::string::npos);
    // The second screen line counts the applications, three.
    EXPECT_NE(lines[1].text.find("applications 3"), std::string::npos);
    // The escape in the database name appears as the four characters of its hex escape.
    EXPECT_NE(lines[2].text.find("SAL\\x1b[2JES"), std::string::npos);
    // After the heading, the first row is application 7, which grew by 300 and is marked selected;
    // the third row is 8, which shrank by 90.
    EXPECT_EQ(lines[4].style, LineStyle::Heading);
    EXPECT_EQ(lines[5].style, LineStyle::Grew);
    EXPECT_TRUE(lines[5].selected);
    EXPECT_NE(lines[5].text.find("+300"), std::string::npos);
    EXPECT_EQ(lines[7].style, LineStyle::Shrank);
    EXPECT_NE(lines[7].text.find("-90"), std::string::npos);
    EXPECT_EQ(lines[11].style, LineStyle::Footer);
    // While prompting, the footer shows the typed text followed by an underscore.
    state.prompting = true;
    state.prompt = "PAY";
    EXPECT_NE(composeScreen(model, state, 120, 12)[11].text.find(": PAY_"), std::string::npos);
    // A height of 0 gives no lines at all.
    EXPECT_TRUE(composeScreen(model, state, 120, 0).empty());
}

TEST(TerminalText, ControlsAndBadBytesShowAsText) {
    // Control bytes become a backslash, x and two lowercase hex digits; a C1 control is escaped
    // byte by byte even though it is valid UTF-8; other well-formed UTF-8 passes unchanged; a byte
    // that cannot start a sequence, and a lead byte cut off at the end, are escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"SALES", "SALES"},
        {"a\x1b[31mb", "a\\x1b[31mb"},
        {"tab\there\n", "tab\\x09here\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\xc2\\x9b2J"},
        {"caf\xc3\xa9 \xc2\xa0!", "caf\xc3\xa9 \xc2\xa0!"},
        {"bad \xff\xc3", "bad \\xff\\xc3"},
    };
    for (const auto& [text, shown] : cases) {
        std::string out;
        appendTerminalText(out, text);
        EXPECT_EQ(out, shown);
    }
    // fitColumns counts display columns, not bytes: the two-byte sequence is one column, so width
    // 6 adds two spaces and width 4 cuts only the s; true aligns to the right; an empty text at
    // width 0 stays empty.
    EXPECT_EQ(fitColumns("caf\xc3\xa9", 6), "caf\xc3\xa9  ");
    EXPECT_EQ(fitColumns("caf\xc3\xa9s", 4), "caf\xc3\xa9");
    EXPECT_EQ(fitColumns("42", 5, true), "   42");
    EXPECT_EQ(fitColumns("", 0), "");
}

// The pools' changes of --delta, owner by owner, of the second sample.
class DeltaRecorder : public SampleSink {
  public:
    // Clears on each sample, so after two samples only the second's changes remain.
    void beginSample(const SampleTime&) override { changes.clear(); }
    void beginScope(Scope) override {}
    // Pools gone since the sample before are skipped; a pool marked Same records its change in
    // current size, and any other pool records none, in pool order.
    void owner(const Owner& owner) override {
        for (const Pool& pool : owner.pools)
            if (pool.change != Change::Gone)
                changes.push_back(pool.change == Change::Same ? pool.delta.current : std::nullopt);
    }
    void endScope(Scope) override {}
    void endSample() override {}

    // One entry per pool present in the last sample, in the owner's pool order.
    std::vector<std::optional<int64_t>> changes;
};

// Pools of one id and buffer pool are told apart by how many came before
// them, as --delta tells them: the live view shows the same change for each.
TEST(LiveModel, APoolsChangeIsTheChangeThatDeltaShows) {
    // Only the last pool is given buffer pool DATA, so an id-3 pool there is told apart from the
    // id-3 pools before it.
    const auto app = [](std::vector<std::pair<uint32_t, Size>> pools) {
        Owner owner = makeOwner(Scope::Application, 7, std::move(pools), "SALES");
        owner.pools.back().bufferPool = "DATA";
        return owner;
    };
    // Three pools of id 3, two with no buffer pool set and one in DATA, plus one of id 2.
    const std::vector<Owner> before = {app({{3, 100000}, {3, 200000}, {2, 5}, {3, 70}})};
    // In the second case the second id-3 pool goes from 200000 to 260000; in the third, with the
    // second gone, the first id-3 pool still pairs with 100000 and the DATA one with 70; in the
    // fourth, the new id-3 pool is the third one.
    const std::vector<Owner> cases[] = {
        before,                                                     // nothing changed
        {app({{3, 100000}, {3, 260000}, {2, 5}, {3, 71}})},         // the second one grew
        {app({{3, 100000}, {2, 9}, {3, 70}})},                      // the second one went
        {app({{3, 90000}, {3, 200000}, {3, 1}, {2, 5}, {3, 70}})},  // a third came
    };
    for (const auto& after : cases) {
        DeltaRecorder recorder;
        // The delta filter passes both samples to the recorder, which keeps only what it is given
        // for the second, the sample the live model compares.
        DeltaFilter delta(recorder);
        for (const auto& sample : {before, after}) {
            delta.beginSample({});
            delta.beginScope(Scope::Application);
            for (const Owner& owner : sample)
                delta.owner(owner);
            delta.endScope(Scope::Application);
            delta.endSample();
        }
        LiveModel model;
        update(model, before);
        update(model, after);
        // Opening the only owner lists its pools.
        ASSERT_TRUE(model.open(0));
        std::vector<LiveRow> rows(model.page(0, model.rowCount()).begin(),
                                  model.page(0, model.rowCount()).end());
        // Sorted back to sample order, the order in which the recorder saw the pools.
        std::ranges::sort(rows, {}, &LiveRow::index);
        std::vector<std::optional<int64_t>> shown;
        for (const LiveRow& row : rows)
            shown.push_back(row.change);
        EXPECT_EQ(shown, recorder.changes) << describe(after[0]);
    }
}

// The sample before is looked up by owner, whatever the order in which the
// owners come: the same as before, reversed, or moved by an owner that came
// or went; of two owners alike before, the first is the one compared with.
TEST(LiveModel, KnowsEachOwnerAgainInAnyOrder) {
    // Owners of one pool each, told apart by number and database.
    const auto app = [](uint32_t number, const char* database, int64_t current) {
        return makeOwner(Scope::Application, number, {{2, current}}, database);
    };
    // Owners before out of the order in which they are looked up, and in it.
    const std::vector<Owner> mixed{app(5, "SALES", 100), app(3, "STOCK", 200), app(5, "SALES", 999),
                                   app(9, "SALES", 300), app(5, "STOCK", 400)};
    const std::vector<Owner> ordered{app(3, "STOCK", 200), app(5, "STOCK", 400),
                                     app(5, "SALES", 100), app(9, "SALES", 300)};
    struct Case {
        const std::vector<Owner>& before;
        std::vector<Owner> after;
        std::vector<std::optional<int64_t>> changes;  // by the owners' order in `after`
    };
    // Mixed has two owners 5 of SALES, 100 and 999; the second compares with the first, so 999 -
    // 100 = 899 even against itself. Reordered: 401 - 400 = 1, 290 - 300 = -10, 150 - 100 = 50.
    // Owner 4 is new and has no change; 5 of STOCK going from 400 to 300 gives -100; in ordered, 3
    // of STOCK going from 200 to 1 gives -199, and 2 of STOCK is new.
    const Case cases[] = {
        {mixed, mixed, {0, 0, 899, 0, 0}},
        {mixed,
         {app(5, "STOCK", 401), app(9, "SALES", 290), app(3, "STOCK", 200), app(5, "SALES", 150)},
         {1, -10, 0, 50}},
        {mixed,
         {app(4, "SALES", 10), app(5, "SALES", 100), app(3, "STOCK", 250), app(9, "SALES", 300),
          app(5, "STOCK", 400)},
         {std::nullopt, 0, 50, 0, 0}},
        {mixed, {app(3, "STOCK", 200), app(9, "SALES", 300), app(5, "STOCK", 300)}, {0, 0, -100}},
        {ordered, ordered, {0, 0, 0, 0}},
        {ordered,
         {app(9, "SALES", 310), app(5, "SALES", 90), app(5, "STOCK", 400), app(3, "STOCK", 1),
          app(2, "STOCK", 7)},
         {10, -10, 0, -199, std::nullopt}},
    };
    for (const Case& c : cases) {
        LiveModel model;
        update(model, c.before);
        update(model, c.after);
        std::vector<LiveRow> rows(model.page(0, model.rowCount()).begin(),
                                  model.page(0, model.rowCount()).end());
        // Changes read in the order of after, the order of Case::changes.
        std::ranges::sort(rows, {}, &LiveRow::index);
        std::vector<std::optional<int64_t>> changes;
        for (const LiveRow& row : rows)
            changes.push_back(row.change);
        EXPECT_EQ(changes, c.changes) << c.after.size() << " owners";
    }
}

}  // namespace
}  // namespace memstat::test
