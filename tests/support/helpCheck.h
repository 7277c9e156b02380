// Checking vrxmtrk's help against the engine's pool table, so that the
// legend is written down once, in the program.
#pragma once

#include <string>

namespace mtrktest {

// "" when `out` is the help as the tests' catalogs word it: its messages,
// then a legend of exactly the table's standard pools and, when `extended`,
// one of exactly its internal pools, each laid out in two columns, the
// first half of the entries on the left. Otherwise what differs.
std::string helpDifference(const std::string& out, bool extended);

}  // namespace mtrktest
