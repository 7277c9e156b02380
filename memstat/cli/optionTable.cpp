#include "cli/optionTable.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "cli/formats.h"
#include "cli/optionValues.h"

namespace memstat {

namespace {

// In the order of SortKey.
constexpr std::string_view kSortNames[] = {"current", "max", "high-water"};

constexpr auto kScopeNames = [] {
    std::array<std::string_view, std::size(kScopes)> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = scopeName(kScopes[i]);
    return names;
}();

std::string quoted(std::string_view value) {
    return "'" + std::string(value) + "'";
}

std::string setFormat(Options& o, std::string_view value) {
    const auto at = indexOf(kFormatNames, value);
    if (!at)
        return "unknown format " + quoted(value) + " (" + listed(kFormatNames, " or ") + ")";
    o.write.format = kFormats[*at].format;
    return {};
}

std::string setInterval(Options& o, std::string_view value) {
    const auto ms = milliseconds(value);
    if (!ms)
        return "invalid interval " + quoted(value) + " (seconds above 0)";
    o.intervalMs = *ms;
    return {};
}

std::string setCount(Options& o, std::string_view value) {
    const auto n = wholeNumber(value, 1, kForever - 1);
    if (!n)
        return "invalid count " + quoted(value) + " (a whole number above 0)";
    o.count = *n;
    return {};
}

// A comma-separated list; a later --scope replaces an earlier one.
std::string setScopes(Options& o, std::string_view value) {
    o.selection.scopes = {};
    for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const auto scope = indexOf(kScopeNames, value.substr(at, comma - at));
        if (!scope)
            return "unknown scope in " + quoted(value) + " (" + listed(kScopeNames, ", ") + ")";
        o.selection.scopes[static_cast<size_t>(kScopes[*scope])] = true;
        at = comma + 1;
    }
    return {};
}

std::string addApplication(Options& o, std::string_view value) {
    const auto handle = wholeNumber(value, 0, UINT32_MAX);
    if (!handle)
        return "invalid application handle " + quoted(value);
    o.selection.applications.push_back(static_cast<uint32_t>(*handle));
    return {};
}

std::string setTop(Options& o, std::string_view value) {
    const auto n = wholeNumber(value, 1, SIZE_MAX / 2);
    if (!n)
        return "invalid number for --top " + quoted(value) + " (a whole number above 0)";
    o.write.top = static_cast<size_t>(*n);
    return {};
}

std::string setSort(Options& o, std::string_view value) {
    const auto at = indexOf(kSortNames, value);
    if (!at)
        return "unknown sort " + quoted(value) + " (" + listed(kSortNames, " or ") + ")";
    o.write.sort = static_cast<SortKey>(*at);
    return {};
}

std::string setOutput(Options& o, std::string_view value) {
    if (value.empty())
        return "--output needs a file name";
    o.output = value;
    o.write.fileEverySample = true;
    return {};
}

std::string setListen(Options& o, std::string_view value) {
    o.listen = listenAddress(value);
    if (!o.listen)
        return "invalid listen address " + quoted(value) +
               " (ADDRESS:PORT, [IPV6]:PORT, :PORT or PORT)";
    return {};
}

// The options that take no value turn a flag on.
template <bool Options::*flag>
std::string turnOn(Options& o, std::string_view) {
    o.*flag = true;
    return {};
}
template <bool WriteOptions::*flag>
std::string turnOnInWrite(Options& o, std::string_view) {
    o.write.*flag = true;
    return {};
}

// In the order of --help.
constexpr OptionRow kOptions[] = {
    {.letter = 'f',
     .name = "format",
     .argument = "FORMAT",
     .help = "table (default), json, jsonl, csv, prometheus or\n"
             "html (a page with a treemap, written after the\n"
             "last sample, or after each one with --output)",
     .values = kFormatNames,
     .set = setFormat},
    {.letter = 'b',
     .name = "bytes",
     .help = "exact sizes in the table instead of K, M, G and T",
     .set = turnOnInWrite<&WriteOptions::bytes>},
    {.letter = 'i',
     .name = "interval",
     .argument = "SECONDS",
     .help = "take a sample every SECONDS (until interrupted,\n"
             "unless --count is given)",
     .set = setInterval},
    {.letter = 'c',
     .name = "count",
     .argument = "N",
     .help = "take N samples (1 second apart without --interval)",
     .set = setCount},
    {.letter = 's',
     .name = "scope",
     .argument = "LIST",
     .help = "instance,database,application,private (default: all)",
     .values = kScopeNames,
     .set = setScopes},
    {.letter = 'd',
     .name = "database",
     .argument = "NAME",
     .help = "only this database and its applications (repeatable)",
     .set = [](Options& o, std::string_view value) -> std::string {
         o.selection.databases.emplace_back(value);
         return {};
     }},
    {.letter = 'a',
     .name = "application",
     .argument = "HANDLE",
     .help = "only this application (repeatable)",
     .set = addApplication},
    {.letter = 't',
     .name = "top",
     .argument = "N",
     .help = "only the N largest databases, applications and\n"
             "private sections, by their totals; with\n"
             "prometheus, the N largest applications get series\n"
             "of their own besides their database's sums",
     .set = setTop},
    {.name = "sort",
     .argument = "SIZE",
     .help = "what --top ranks by, and what the html treemap\n"
             "shows: current (default), max or high-water",
     .values = kSortNames,
     .set = setSort},
    {.letter = 'D',
     .name = "delta",
     .help = "from the second sample on, each pool's change since\n"
             "the previous sample; new and gone pools and owners\n"
             "are marked",
     .set = turnOnInWrite<&WriteOptions::delta>},
    {.letter = 'A',
     .name = "all-pools",
     .help = "show the engine's internal pools for the run",
     .set = turnOn<&Options::allPools>},
    {.letter = 'o',
     .name = "output",
     .argument = "FILE",
     .help = "replace FILE atomically with each sample",
     .set = setOutput},
    {.letter = 'l',
     .name = "listen",
     .argument = "ADDRESS:PORT",
     .help = "serve the prometheus format over HTTP at /metrics,\n"
             "a fresh sample for each scrape, until SIGINT or\n"
             "SIGTERM; the address is 127.0.0.1 when only\n"
             ":PORT or PORT is given",
     .set = setListen},
    {.name = "live",
     .help = "a full-screen view in the terminal, refreshed every\n"
             "2 seconds or --interval; keys: a d p i views,\n"
             "s sort, r reverse, / filter, Enter pools, q quit",
     .set = turnOn<&Options::live>},
    {.letter = 'h',
     .name = "help",
     .help = "show this help and exit",
     .set = turnOn<&Options::help>},
    {.letter = 'V',
     .name = "version",
     .help = "show the version and exit",
     .set = turnOn<&Options::version>},
};
static_assert(std::size(kOptions) <= GivenOptions::kMost);

}  // namespace

std::span<const OptionRow> optionTable() {
    return kOptions;
}

std::optional<size_t> optionIndex(std::string_view name) {
    const auto* at = std::ranges::find(kOptions, name, &OptionRow::name);
    if (at == std::end(kOptions))
        return {};
    return static_cast<size_t>(at - std::begin(kOptions));
}

bool GivenOptions::has(std::string_view name) const {
    const auto row = optionIndex(name);
    return row && given_.test(*row);
}

}  // namespace memstat
