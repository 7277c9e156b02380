// The size texts of the column layout. What the columns show of each size is
// checked by runs of the program; these are the widths behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "reports/mtrkPoolNames.h"

namespace {

std::string formatSize(int64_t size) {
    char text[MTRK_COLUMN_SIZE];
    mtrkFormatSize(size, text);
    return text;
}

// A column is 12 wide: every size fills it, plain numbers with eleven spaces
// after them and sizes with a unit with ten.
TEST(FormatSize, EverySizeFillsItsColumn) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (int64_t size = 1; size > 0 && size < kMax / 3; size = size * 3 + 1) {
        const size_t length = formatSize(size).size();
        EXPECT_GE(length, 12u) << "size " << size;
        EXPECT_LE(length, 17u) << "size " << size;
    }
    EXPECT_EQ(formatSize(999), "999" + std::string(11, ' '));
    EXPECT_EQ(formatSize(1000), "1.0K" + std::string(10, ' '));
    EXPECT_EQ(formatSize(std::numeric_limits<int64_t>::min()),
              "-9223372036854775808" + std::string(11, ' '));
}

// Only the control bytes turn into '?', one for each byte; the rest of a
// name, UTF-8 letters and an unfinished sequence at its end, stays.
TEST(MaskControls, EachControlByteBecomesOneQuestionMark) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"SALES", "SALES"},
        {"\x1b[2J\x1b]0;X\x07", "?[2J?]0;X?"},
        {"a\tb\rc\nd\x7f", "a?b?c?d?"},
        {"\xc2\x80\xc2\x9f", "????"},
        {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},  // no-break space and an e with acute
        {"end\xc2", "end\xc2"},
        {"\xc2\xc2\x85", "\xc2??"},
    };
    for (const auto& c : cases) {
        std::string text = c.name;
        mtrkMaskControls(text.data());
        EXPECT_EQ(text, c.shown) << c.name;
    }
}

}  // namespace
