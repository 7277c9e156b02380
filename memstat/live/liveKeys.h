// The keys of the live view as its footer names them; --help, the manual
// and the README are checked against this table (tests/memstat).
#pragma once

#include <string>
#include <string_view>

namespace memstat {

struct LiveKey {
    std::string_view keys;    // as the footer writes them, e.g. "a d p i" or "+/-"
    std::string_view legend;  // what they do, in a word
};

inline constexpr LiveKey kLiveKeys[] = {
    {"a d p i", "view"}, {"s", "sort"},       {"r", "reverse"}, {"/", "filter"}, {"Enter", "pools"},
    {"Esc", "back"},     {"+/-", "interval"}, {"space", "now"}, {"q", "quit"},
};

// The footer's line of keys: "a d p i view  s sort  ...".
std::string keyLegend();

}  // namespace memstat
