/*
 * Describes each command-line option as one row of kOptions and gives each row a setter, which
 * checks the option's value (most with the parsing helpers) and writes into Options, returning the
 * refusal text or an empty string. readOptions calls a row's set for each option that getopt_long
 * finds, then marks that row in GivenOptions. A row's position in kOptions is its identity
 * throughout: GivenOptions keeps one bit per row, optionIndex maps a long name back to that
 * position, and codeOf derives the getopt code of a long-only option from it. The table's order is
 * also the order of --help.
 */
#include "cli/optionTable.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "cli/formats.h"
#include "cli/optionValues.h"

namespace memstat {

namespace {

// What the exporter's limits may be set to: a head must hold a scraper's
// few headers, and a connection is a thread and a descriptor.
constexpr uint64_t kMostConnections = 4096;
// A request head may be from 1024 to 1048576 bytes, the second being 1 << 20.
constexpr uint64_t kSmallestRequestHead = 1024, kLargestRequestHead = uint64_t{1} << 20;
// One hour in milliseconds, 3600000; readTimeout divides it by 1000 to print "3600" in its
// refusal.
constexpr uint64_t kLongestTimeoutMs = uint64_t{3600} * 1000;
// The longest telemetry path, in bytes, that setTelemetryPath takes.
constexpr size_t kLongestTelemetryPath = 256;

// In the order of LogLevel and LogFormat.
constexpr std::string_view kLogLevels[] = {"debug", "info", "warn", "error"};
// These arrays only name the values for --help and for refusals; the parsing itself goes through
// logLevelNamed and logFormatNamed.
constexpr std::string_view kLogFormats[] = {"logfmt", "json"};

// In the order of SortKey.
constexpr std::string_view kSortNames[] = {"current", "max", "high-water"};

// Built at compile time from kScopes, so names[i] is the name of kScopes[i]; setScopes relies on
// this to turn a found name back into its scope, and it needs scopeName to be usable in a constant
// expression.
constexpr auto kScopeNames = [] {
    std::array<std::string_view, std::size(kScopes)> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = scopeName(kScopes[i]);
    return names;
}();

// Puts single quotes around a value that a refusal repeats.
std::string quoted(std::string_view value) {
    return "'" + std::string(value) + "'";
}

// The position found in kFormatNames is used as an index into kFormats, so the two must list the
// formats in the same order.
std::string setFormat(Options& o, std::string_view value) {
    const auto at = indexOf(kFormatNames, value);
    if (!at)
        return "unknown format " + quoted(value) + " (" + listed(kFormatNames, " or ") + ")";
    o.write.format = kFormats[*at].format;
    return {};
}

// milliseconds turns seconds into milliseconds, so "1.5" is stored as 1500, and it refuses 0.
std::string setInterval(Options& o, std::string_view value) {
    const auto ms = milliseconds(value);
    if (!ms)
        return "invalid interval " + quoted(value) + " (seconds above 0)";
    o.intervalMs = *ms;
    return {};
}

std::string setCount(Options& o, std::string_view value) {
    // The upper bound of kForever - 1 keeps a given count from ever equalling the kForever
    // sentinel, which only settleLive and settleSamples set.
    const auto n = wholeNumber(value, 1, kForever - 1);
    if (!n)
        return "invalid count " + quoted(value) + " (a whole number above 0)";
    o.count = *n;
    return {};
}

// A comma-separated list; a later --scope replaces an earlier one.
std::string setScopes(Options& o, std::string_view value) {
    // All scopes are cleared first, so the last --scope wins instead of adding to the earlier
    // ones.
    o.selection.scopes = {};
    // The loop runs while at <= size so that the item after the last comma is read. For
    // "instance,private": at 0 finds the comma at 8 and reads "instance"; at 9 finds no comma, so
    // 16, and reads "private"; at 17 ends the loop. An empty value, a doubled comma or a trailing
    // comma yields an empty item, which indexOf refuses.
    for (size_t at = 0; at <= value.size();) {
        // std::min turns npos, meaning no further comma, into the end of the value.
        const size_t comma = std::min(value.find(',', at), value.size());
        const auto scope = indexOf(kScopeNames, value.substr(at, comma - at));
        if (!scope)
            return "unknown scope in " + quoted(value) + " (" + listed(kScopeNames, ", ") + ")";
        // The flag is set by the scope's enum value, not by its position in kScopeNames.
        o.selection.scopes[static_cast<size_t>(kScopes[*scope])] = true;
        at = comma + 1;
    }
    return {};
}

std::string addApplication(Options& o, std::string_view value) {
    // The 0 to UINT32_MAX bound makes the cast to uint32_t lossless.
    const auto handle = wholeNumber(value, 0, UINT32_MAX);
    if (!handle)
        return "invalid application handle " + quoted(value);
    o.selection.applications.push_back(static_cast<uint32_t>(*handle));
    return {};
}

std::string setTop(Options& o, std::string_view value) {
    // The bound of SIZE_MAX / 2 fits size_t, so the cast below keeps the value on 32-bit targets
    // as well.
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
    // The index is cast directly to SortKey, so kSortNames must follow SortKey's order.
    o.write.sort = static_cast<SortKey>(*at);
    return {};
}

// readOptions passes an empty value for --output=, which would name no file.
std::string setOutput(Options& o, std::string_view value) {
    if (value.empty())
        return "--output needs a file name";
    o.output = value;
    // With a file, each sample replaces it, and settleSamples allows an endless run of any format
    // once output is not empty.
    o.write.fileEverySample = true;
    return {};
}

// Repeated, each adds a label.
std::string addLabel(Options& o, std::string_view value) {
    // The syntax check of NAME=VALUE and its refusal text come from labels.add.
    return o.write.labels.add(value);
}

// Repeated, it listens on each address.
std::string addListen(Options& o, std::string_view value) {
    // listenAddress defaults an absent host to 127.0.0.1.
    const auto address = listenAddress(value);
    if (!address)
        return "invalid listen address " + quoted(value) +
               " (ADDRESS:PORT, [IPV6]:PORT, :PORT or PORT)";
    o.exporter.listen.push_back(*address);
    return {};
}

std::string setTelemetryPath(Options& o, std::string_view value) {
    // Each byte must be above the space and must not be DEL; bytes from 0x80 up pass because of
    // the unsigned char cast.
    const bool printable = std::ranges::all_of(
        value, [](char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7f; });
    // "/metrics" passes; "metrics", "/a b" and paths over 256 bytes are refused. An empty value
    // fails the check for the leading '/'.
    if (!value.starts_with('/') || !printable || value.size() > kLongestTelemetryPath)
        return "invalid telemetry path " + quoted(value) +
               " (a path that starts with /, without blanks or controls)";
    o.exporter.telemetryPath = value;
    return {};
}

std::string setWebConfig(Options& o, std::string_view value) {
    if (value.empty())
        return "--web.config.file needs a file name";
    o.exporter.webConfigFile = value;
    return {};
}

std::string setLogLevel(Options& o, std::string_view value) {
    const auto level = logLevelNamed(value);
    if (!level)
        return "unknown log level " + quoted(value) + " (" + listed(kLogLevels, ", ") + ")";
    o.exporter.logLevel = *level;
    return {};
}

std::string setLogFormat(Options& o, std::string_view value) {
    const auto format = logFormatNamed(value);
    if (!format)
        return "unknown log format " + quoted(value) + " (" + listed(kLogFormats, " or ") + ")";
    o.exporter.logFormat = *format;
    return {};
}

// Seconds, for the exporter's timeouts.
std::string readTimeout(std::string_view value, std::chrono::milliseconds& timeout) {
    // milliseconds already refuses 0 and more than a year; this narrows the range to an hour, so
    // "3600" passes and "3600.001" is refused.
    const auto ms = milliseconds(value);
    if (!ms || *ms > kLongestTimeoutMs)
        return "invalid timeout " + quoted(value) + " (seconds above 0, at most " +
               std::to_string(kLongestTimeoutMs / 1000) + ")";
    timeout = std::chrono::milliseconds(*ms);
    return {};
}

std::string setCollectionTimeout(Options& o, std::string_view value) {
    return readTimeout(value, o.exporter.collectionTimeout);
}

std::string setHeadTimeout(Options& o, std::string_view value) {
    return readTimeout(value, o.exporter.limits.headTimeout);
}

std::string setMaxConnections(Options& o, std::string_view value) {
    // From 1 to 4096 connections.
    const auto n = wholeNumber(value, 1, kMostConnections);
    if (!n)
        return "invalid number of connections " + quoted(value) + " (1 to " +
               std::to_string(kMostConnections) + ")";
    o.exporter.limits.connections = static_cast<size_t>(*n);
    return {};
}

std::string setMaxRequestHead(Options& o, std::string_view value) {
    // In bytes; the refusal quotes the range as 1024 to 1048576.
    const auto n = wholeNumber(value, kSmallestRequestHead, kLargestRequestHead);
    if (!n)
        return "invalid request head size " + quoted(value) + " (" +
               std::to_string(kSmallestRequestHead) + " to " + std::to_string(kLargestRequestHead) +
               " bytes)";
    o.exporter.limits.requestHead = static_cast<size_t>(*n);
    return {};
}

// The options that take no value turn a flag on.
template <bool Options::*flag>
std::string turnOn(Options& o, std::string_view) {
    // The flag is a template argument, so each instantiation is a plain function without captures
    // that fits OptionSetter. readOptions passes an empty value for options without one, and it is
    // ignored here.
    o.*flag = true;
    return {};
}
// The same, for a flag inside o.write.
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
         // A lambda without captures converts to OptionSetter; the name is appended exactly as
         // given, one entry per --database.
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
    {.name = "label",
     .argument = "NAME=VALUE",
     .help = "a label first in every series, JSON document and\n"
             "CSV row, such as engine_instance=prod1, to tell\n"
             "instances apart (repeatable; json, jsonl, csv,\n"
             "prometheus and the exporter)",
     .set = addLabel},
    {.letter = 'l',
     .name = "web.listen-address",
     .argument = "ADDRESS:PORT",
     .help = "serve the prometheus format over HTTP, a fresh\n"
             "sample for each scrape, until SIGINT or SIGTERM;\n"
             "the address is 127.0.0.1 when only :PORT or PORT\n"
             "is given; repeat it to listen on several",
     .set = addListen},
    {.name = "listen",
     .argument = "ADDRESS:PORT",
     .help = "the same as --web.listen-address",
     .set = addListen},
    {.name = "web.telemetry-path",
     .argument = "PATH",
     .help = "where the exporter serves the metrics (/metrics)",
     .set = setTelemetryPath},
    {.name = "web.config.file",
     .argument = "FILE",
     .help = "TLS, client certificates and basic auth for the\n"
             "exporter, read again on SIGHUP",
     .set = setWebConfig},
    {.name = "collection-timeout",
     .argument = "SECONDS",
     .help = "the longest a scrape waits for its sample (30);\n"
             "less when the scraper's own timeout is shorter",
     .set = setCollectionTimeout},
    {.name = "web.max-connections",
     .argument = "N",
     .help = "connections the exporter serves at once (64)",
     .set = setMaxConnections},
    {.name = "web.max-request-head",
     .argument = "BYTES",
     .help = "the largest request line and headers (16384)",
     .set = setMaxRequestHead},
    {.name = "web.request-head-timeout",
     .argument = "SECONDS",
     .help = "how long a request's line and headers may take\n"
             "to come (10)",
     .set = setHeadTimeout},
    {.name = "log.level",
     .argument = "LEVEL",
     .help = "the exporter's log on standard error: debug, info\n"
             "(default), warn or error",
     .values = kLogLevels,
     .set = setLogLevel},
    {.name = "log.format",
     .argument = "FORMAT",
     .help = "its lines in logfmt (default) or json",
     .values = kLogFormats,
     .set = setLogFormat},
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
// Each row needs its own bit in GivenOptions' bitset of kMost bits. The table has 26 rows now, so
// six more would fit before this assertion fails.
static_assert(std::size(kOptions) <= GivenOptions::kMost);

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const OptionRow> optionTable() {
    return kOptions;
}

// A linear search by exact long name, without dashes; "listen" and "web.listen-address" are
// separate rows even though both use addListen. Short letters are not searched.
std::optional<size_t> optionIndex(std::string_view name) {
    const auto* at = std::ranges::find(kOptions, name, &OptionRow::name);
    if (at == std::end(kOptions))
        return {};
    return static_cast<size_t>(at - std::begin(kOptions));
}

// An unknown name yields false rather than an error. Any row that optionIndex returns is below
// kMost by the static_assert, so test never throws.
bool GivenOptions::has(std::string_view name) const {
    const auto row = optionIndex(name);
    return row && given_.test(*row);
}

}  // namespace memstat
