#include "helpCheck.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "common/poolTable.h"

namespace mtrktest {

namespace {

using Entry = std::pair<std::string, std::string>;  // short name, description

// The entries of the legend at the front of `rows`, left column first, up to the first row
// that is not "   name - description" once or twice.
std::vector<Entry> takeLegend(std::istream& rows) {
    static const std::regex rowForm("   (\\S+) +- (.+?)(?: +(\\S+) +- (.+))?");
    std::vector<Entry> left;
    std::vector<Entry> right;
    std::smatch m;
    for (std::string row; std::getline(rows, row) && std::regex_match(row, m, rowForm);) {
        left.emplace_back(m[1], m[2]);
        if (m[3].matched)
            right.emplace_back(m[3], m[4]);
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

std::string renderLegend(const std::vector<Entry>& entries) {
    std::string text;
    const size_t rows = (entries.size() + 1) / 2;
    for (size_t row = 0; row < rows; ++row) {
        const Entry& l = entries[row];
        const Entry* r = row + rows < entries.size() ? &entries[row + rows] : nullptr;
        char line[256];
        if (r != nullptr)
            snprintf(line, sizeof line, "   %-9s - %-32s%-9s - %s\n", l.first.c_str(),
                     l.second.c_str(), r->first.c_str(), r->second.c_str());
        else
            snprintf(line, sizeof line, "   %-9s - %s\n", l.first.c_str(), l.second.c_str());
        text += line;
    }
    return text + "\n\n";
}

std::vector<Entry> tablePools(bool internal) {
    std::vector<Entry> pools;
    for (uint32_t id = 0; id < standin::poolTableSize(); ++id) {
        const standin::PoolTableEntry* entry = standin::poolTableEntry(id);
        if (entry->internal == internal)
            pools.emplace_back(entry->name, entry->description);
    }
    std::sort(pools.begin(), pools.end());
    return pools;
}

}  // namespace

std::string helpDifference(const std::string& out, bool extended) {
    std::string expected = extended ? "usage\noptions\ninternal help\n\n" : "usage\noptions\n";
    std::istringstream rows(out.substr(std::min(out.size(), expected.size())));
    // Each legend is taken in the order the help has it and must hold the table's pools; the
    // help must then be exactly the messages and the legends laid out afresh.
    for (int legend = 0; legend < (extended ? 2 : 1); ++legend) {
        if (legend == 1) {
            expected += "internal legend\n\n";
            for (int skipped = 0; skipped < 3; ++skipped)  // the blank lines and the title
                rows.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        std::vector<Entry> entries = takeLegend(rows);
        expected += renderLegend(entries);
        std::sort(entries.begin(), entries.end());
        if (entries != tablePools(legend == 1))
            return "legend pools: " + out;
    }
    return out == expected ? "" : "layout: " + out;
}

}  // namespace mtrktest
