/*
 * Lays out the live screen as styled lines: four lines of sample time, totals, databases and view,
 * a column heading, one page of the model's rows padded to full height, and a footer. keepInView
 * moves state.first so that the cursor stays within the page that composeScreen then asks the
 * model for. Every line is cut to the width, and text from the sample passes through shown()
 * before it reaches the terminal.
 */
#include "live/liveScreen.h"

#include <algorithm>
#include <cstdio>

#include "live/liveKeys.h"
#include "output/textOut.h"

namespace memstat {

namespace {

// Every column but the owner's has a fixed width; the owner takes the rest.
constexpr size_t kDatabaseWidth = 16, kSizeWidth = 10, kChangeWidth = 11;
// Spaces plus fixed columns: 1 + 16 + 3 × 11 + 1 + 11 = 62, so 80 columns leave the owner 18;
// under 74 the owner keeps 12 and the line is cut.
constexpr size_t kFixedWidth = 1 + kDatabaseWidth + 3 * (1 + kSizeWidth) + 1 + kChangeWidth;
constexpr size_t kLeastOwnerWidth = 12;

std::string shown(std::string_view text) {
    std::string out;
    appendTerminalText(out, text);
    return out;
}

std::string sizeText(const Size& size) {
    return size ? humanSize(*size) : "-";
}

std::string changeText(const LiveRow& row) {
    if (row.trend == Trend::New)
        return "new";
    if (!row.change)
        return "";
    // Only a positive change gets a + here; zero shows without a sign.
    return (*row.change > 0 ? "+" : "") + humanSize(*row.change);
}

std::string seconds(uint64_t ms) {
    char text[32];
    // %g drops needless zeros: 2500 ms gives "2.5 s", 1000 ms gives "1 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000);
    return text;
}

// `left`, and `right` at the right edge where both fit (ASCII both).
std::string spread(const std::string& left, const std::string& right, size_t width) {
    // At least two spaces must part them, else right is dropped; bytes stand for columns. Example:
    // 10 and 20 bytes in 80 get 50 spaces.
    if (left.size() + 2 + right.size() > width)
        return left;
    return left + std::string(width - left.size() - right.size(), ' ') + right;
}

std::string viewLine(LiveModel& model) {
    std::string line = "View: ";
    if (const auto owner = model.openOwner()) {
        line += "pools of " + shown(ownerName(model.sample(), model.sample().owner(*owner)));
    } else {
        line += viewName(model.view());
    }
    // Names sort from the smallest by default and sizes from the largest, so reversing flips
    // either; names unreversed or sizes reversed read smallest first.
    const bool names =
        model.sortColumn() == LiveColumn::Owner || model.sortColumn() == LiveColumn::Database;
    line += "   sort: " + std::string(columnName(model.sortColumn())) + ", ";
    line += names != model.reversed() ? "smallest first" : "largest first";
    if (!model.filterText().empty())
        line += "   filter: " + shown(model.filterText());
    return line;
}

std::string ownerHeading(LiveView view) {
    switch (view) {
        case LiveView::Applications:
            return "APPLICATION";
        case LiveView::Databases:
            return "DATABASE";
        case LiveView::Private:
            return "SECTION";
        case LiveView::Instance:
        case LiveView::Pools:
            break;
    }
    // Pool views, and any value outside the enum, get POOL.
    return "POOL";
}

}  // namespace

void keepInView(LiveState& state, size_t rows, size_t pageSize) {
    // The cursor is held to the last row, or to 0 with no rows.
    state.cursor = rows == 0 ? 0 : std::min(state.cursor, rows - 1);
    if (pageSize == 0) {
        state.first = state.cursor;
        return;
    }
    // The page scrolls only as far as needed. Example: 100 rows, page 20, first 10 and cursor 50
    // give first 31.
    if (state.cursor < state.first)
        state.first = state.cursor;
    else if (state.cursor >= state.first + pageSize)
        state.first = state.cursor - pageSize + 1;
    // No empty lines below the last row while there are rows above the page.
    if (rows >= pageSize)
        state.first = std::min(state.first, rows - pageSize);
    else
        state.first = 0;
}

std::vector<ScreenLine> composeScreen(LiveModel& model, const LiveState& state, int width,
                                      int height) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    std::vector<ScreenLine> lines;
    const auto add = [&](const std::string& text, LineStyle style, bool selected = false) {
        lines.push_back({fitColumns(text, w), style, selected});
    };

    const SampleTime& t = model.sample().time();
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    add(spread("vrxmemstat --live   " + std::string(when),
               "refresh every " + seconds(state.intervalMs), w),
        LineStyle::Plain);
    const LiveModel::Totals& totals = model.totals();
    add("All memory " + humanSize(totals.all) + "   applications " +
            std::to_string(totals.applications),
        LineStyle::Plain);
    std::string databases = "Databases with their applications:";
    for (const auto& [name, size] : totals.databases)
        databases += "  " + shown(name) + " " + humanSize(size);
    if (totals.databases.empty())
        databases += "  none";
    add(databases, LineStyle::Plain);
    add(viewLine(model), LineStyle::Plain);

    const size_t ownerWidth = std::max(kLeastOwnerWidth, w > kFixedWidth ? w - kFixedWidth : 0);
    const auto row = [&](const std::string& owner, const std::string& database,
                         const std::string(&sizes)[3], const std::string& change) {
        std::string text =
            fitColumns(owner, ownerWidth) + ' ' + fitColumns(database, kDatabaseWidth);
        for (const std::string& size : sizes)
            text += ' ' + fitColumns(size, kSizeWidth, true);
        return text + ' ' + fitColumns(change, kChangeWidth, true);
    };
    add(row(ownerHeading(model.view()), "DATABASE", {"CURRENT", "MAXIMUM", "HIGH WATER"}, "CHANGE"),
        LineStyle::Heading);

    const size_t rows = pageRows(height);
    // Only rows from state.first on are drawn, so the cursor's row shows only if keepInView has
    // placed first around it.
    const std::span<const LiveRow> page = model.page(state.first, rows);
    for (size_t i = 0; i < page.size(); ++i) {
        const LiveRow& r = page[i];
        const Sizes sizes = model.sizesOf(r);
        const LineStyle style = r.trend == Trend::Grew     ? LineStyle::Grew
                                : r.trend == Trend::Shrank ? LineStyle::Shrank
                                : r.trend == Trend::New    ? LineStyle::New
                                                           : LineStyle::Plain;
        // The selected row is the one at the cursor's position among all rows.
        add(row(shown(model.ownerText(r)), shown(model.databaseText(r)),
                {sizeText(sizes.current), sizeText(sizes.maximum), sizeText(sizes.highWater)},
                changeText(r)),
            style, state.first + i == state.cursor);
    }
    if (page.empty() && rows > 0)
        add(model.filterText().empty() ? "  nothing to show" : "  nothing matches the filter",
            LineStyle::Plain);
    // Padding to kHeaderLines plus the page's rows keeps the footer below a full page, however few
    // rows there are.
    while (lines.size() < static_cast<size_t>(kHeaderLines) + rows)
        add("", LineStyle::Plain);

    // The filter prompt wins over a message, and a message over the key legend.
    if (state.prompting)
        add("Filter by database (Enter to apply, Esc to cancel): " + shown(state.prompt) + "_",
            LineStyle::Footer);
    else if (!state.message.empty())
        add(state.message, LineStyle::Footer);
    else
        add(keyLegend(), LineStyle::Footer);
    // A screen too short for all this loses its last lines, the footer first; a negative height
    // gives none.
    lines.resize(std::min(lines.size(), static_cast<size_t>(std::max(height, 0))));
    return lines;
}

}  // namespace memstat
