#include "helpCheck.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "common/poolTable.h"

namespace mtrktest {

namespace {

using Entry = std::pair<std::string, std::string>;  // short name, description

// The entries of a legend's rows, left column first; a row holds one entry or two,
// "   name - description" each. Nothing when a row is neither.
std::vector<Entry> parseLegend(const std::string& legend) {
    static const std::regex rowForm("   (\\S+) +- (.+?)(?: +(\\S+) +- (.+))?");
    std::vector<Entry> left;
    std::vector<Entry> right;
    std::istringstream rows(legend);
    std::smatch m;
    for (std::string row; std::getline(rows, row);) {
        if (!std::regex_match(row, m, rowForm))
            return {};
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

// Takes `expected` off the front of `rest`; false when it is not there.
bool take(std::string& rest, const std::string& expected) {
    if (!rest.starts_with(expected))
        return false;
    rest.erase(0, expected.size());
    return true;
}

// Takes one legend off the front of `rest` and says how it differs.
std::string takeLegend(std::string& rest, bool internal) {
    const size_t end = rest.find("\n\n\n");
    const std::string legend = rest.substr(0, end == std::string::npos ? rest.size() : end + 1);
    std::vector<Entry> entries = parseLegend(legend);
    if (!take(rest, renderLegend(entries)))
        return "legend layout: " + rest;
    std::sort(entries.begin(), entries.end());
    return entries == tablePools(internal) ? "" : "legend pools: " + legend;
}

}  // namespace

std::string helpDifference(const std::string& out, bool extended) {
    std::string rest = out;
    if (!take(rest, extended ? "usage\noptions\ninternal help\n\n" : "usage\noptions\n"))
        return "messages: " + out;
    std::string difference = takeLegend(rest, false);
    if (difference.empty() && extended)
        difference =
            take(rest, "internal legend\n\n") ? takeLegend(rest, true) : "internal: " + rest;
    if (difference.empty() && !rest.empty())
        difference = "after the legend: " + rest;
    return difference;
}

}  // namespace mtrktest
