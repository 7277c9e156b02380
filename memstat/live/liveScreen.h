// The live view's screen as lines of text, composed apart from the terminal
// so that the tests can read it: the header, the column headings, one page
// of rows and the line of keys or the filter prompt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "live/liveModel.h"

namespace memstat {

enum class LineStyle : uint8_t { Plain, Heading, Grew, Shrank, New, Footer };

struct ScreenLine {
    std::string text;  // fitted to the screen's width
    LineStyle style = LineStyle::Plain;
    bool selected = false;
};

// What the terminal side adds to the model: the refresh interval, the
// scrolled page and the selected row, and the prompt being typed.
struct LiveState {
    uint64_t intervalMs = 2000;
    size_t first = 0;   // the first row on the page
    size_t cursor = 0;  // the selected row
    bool prompting = false;
    std::string prompt;   // the filter as typed so far
    std::string message;  // shown in the footer until the next key
};

// The lines above and below the rows.
constexpr int kHeaderLines = 5;
constexpr int kFooterLines = 1;
inline size_t pageRows(int height) {
    return height > kHeaderLines + kFooterLines
               ? static_cast<size_t>(height - kHeaderLines - kFooterLines)
               : 0;
}

// Keeps the cursor on a row and on the page, scrolling as little as it can.
void keepInView(LiveState& state, size_t rows, size_t pageSize);

std::vector<ScreenLine> composeScreen(LiveModel& model, const LiveState& state, int width,
                                      int height);

}  // namespace memstat
