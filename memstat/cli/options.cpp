#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace memstat {

const char* const kHelp =
    "Usage: vrxmemstat [OPTION]...\n"
    "Shows the memory pools of the engine instance, its databases, applications and\n"
    "private memory sections, for scripts and tools.\n"
    "\n"
    "  -f, --format FORMAT       table (default), json, jsonl, csv, prometheus or\n"
    "                            html (a page with a treemap, written after the\n"
    "                            last sample, or after each one with --output)\n"
    "  -b, --bytes               exact sizes in the table instead of K, M, G and T\n"
    "  -i, --interval SECONDS    take a sample every SECONDS (until interrupted,\n"
    "                            unless --count is given)\n"
    "  -c, --count N             take N samples (1 second apart without --interval)\n"
    "  -s, --scope LIST          instance,database,application,private (default: all)\n"
    "  -d, --database NAME       only this database and its applications (repeatable)\n"
    "  -a, --application HANDLE  only this application (repeatable)\n"
    "  -t, --top N               only the N largest databases, applications and\n"
    "                            private sections, by their totals; with\n"
    "                            prometheus, the N largest applications get series\n"
    "                            of their own besides their database's sums\n"
    "      --sort SIZE           what --top ranks by, and what the html treemap\n"
    "                            shows: current (default), max or high-water\n"
    "  -D, --delta               from the second sample on, each pool's change since\n"
    "                            the previous sample; new and gone pools and owners\n"
    "                            are marked\n"
    "  -A, --all-pools           show the engine's internal pools for the run\n"
    "  -o, --output FILE         replace FILE atomically with each sample\n"
    "  -l, --listen ADDRESS:PORT serve the prometheus format over HTTP at /metrics,\n"
    "                            a fresh sample for each scrape, until SIGINT or\n"
    "                            SIGTERM; the address is 127.0.0.1 when only\n"
    "                            :PORT or PORT is given\n"
    "      --live                a full-screen view in the terminal, refreshed every\n"
    "                            2 seconds or --interval; keys: a d p i views,\n"
    "                            s sort, r reverse, / filter, Enter pools, q quit\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a sample failed (the engine's explanation\n"
    "or the reason is printed on standard error), 2 for a bad command line.\n";

namespace {

enum LongOnly { kSort = 256, kLive };

// One option a line; clang-format would set them in two columns.
// clang-format off
const option kLongOptions[] = {
    {"format", required_argument, nullptr, 'f'},
    {"bytes", no_argument, nullptr, 'b'},
    {"interval", required_argument, nullptr, 'i'},
    {"count", required_argument, nullptr, 'c'},
    {"scope", required_argument, nullptr, 's'},
    {"database", required_argument, nullptr, 'd'},
    {"application", required_argument, nullptr, 'a'},
    {"top", required_argument, nullptr, 't'},
    {"sort", required_argument, nullptr, kSort},
    {"delta", no_argument, nullptr, 'D'},
    {"all-pools", no_argument, nullptr, 'A'},
    {"output", required_argument, nullptr, 'o'},
    {"listen", required_argument, nullptr, 'l'},
    {"live", no_argument, nullptr, kLive},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

// A whole decimal number from `low` to `high`.
std::optional<uint64_t> wholeNumber(std::string_view text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return {};
    return value;
}

// Seconds, with at most three decimals, as milliseconds: at least 1 ms, at most a year.
std::optional<uint64_t> milliseconds(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    if (whole.empty() || fraction.size() > 3 ||
        (point != std::string_view::npos && fraction.empty()))
        return {};
    const auto seconds = wholeNumber(whole, 0, uint64_t{366} * 86400);
    std::string digits(fraction);
    digits.resize(3, '0');
    const auto thousandths = wholeNumber(digits, 0, 999);
    if (!seconds || !thousandths || *seconds * 1000 + *thousandths == 0)
        return {};
    return *seconds * 1000 + *thousandths;
}

// HOST:PORT, [IPV6]:PORT, :PORT or PORT; the host defaults to the loopback
// address, so that the exporter is reachable from outside only when asked.
std::optional<ListenAddress> listenAddress(std::string_view text) {
    std::string_view host, port = text;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':' ||
            close == 1)
            return {};
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return {};  // an IPv6 address needs its brackets
    }
    const auto number = wholeNumber(port, 0, UINT16_MAX);
    if (!number)
        return {};
    return ListenAddress{host.empty() ? "127.0.0.1" : std::string(host),
                         static_cast<uint16_t>(*number)};
}

std::optional<Scope> scopeNamed(std::string_view name) {
    for (Scope scope : kScopes) {
        if (scopeName(scope) == name)
            return scope;
    }
    return {};
}

// Why getopt_long refused `word`: a long option that is no option or more
// than one, or that takes no value but got one; a short option that is none.
std::string whatIsWrong(std::string_view word, int shortOption) {
    if (!word.starts_with("--"))
        return "unknown option '-" + std::string(1, static_cast<char>(shortOption)) + "'";
    const std::string_view name = word.substr(2, word.find('=') - 2);
    std::string matches;
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        const std::string_view candidate = o->name;
        if (candidate == name && o->has_arg == no_argument)
            return "option '--" + std::string(name) + "' takes no value";
        if (candidate.starts_with(name))
            matches += (matches.empty() ? "--" : ", --") + std::string(candidate);
    }
    if (!name.empty() && matches.find(',') != std::string::npos)
        return "ambiguous option '--" + std::string(name) + "' (" + matches + ")";
    return "unknown option '" + std::string(word) + "'";
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    bool intervalGiven = false, countGiven = false, sortGiven = false, formatGiven = false;
    auto refuse = [&](std::string why) {
        parsed.error = std::move(why);
        return parsed;
    };
    opterr = 0;
    optind = 0;  // a fresh scan, also when called again in one process
    for (int c;
         (c = getopt_long(argc, argv, ":f:bi:c:s:d:a:t:DAo:l:hV", kLongOptions, nullptr)) != -1;) {
        const std::string_view value = optarg != nullptr ? optarg : "";
        const std::string quoted = "'" + std::string(value) + "'";
        switch (c) {
            case 'f': {
                constexpr std::pair<std::string_view, Format> formats[] = {
                    {"table", Format::Table},           {"json", Format::Json},
                    {"jsonl", Format::Jsonl},           {"csv", Format::Csv},
                    {"prometheus", Format::Prometheus}, {"html", Format::Html}};
                const auto* at =
                    std::ranges::find(formats, value, &std::pair<std::string_view, Format>::first);
                if (at == std::end(formats))
                    return refuse("unknown format " + quoted +
                                  " (table, json, jsonl, csv, prometheus or html)");
                o.write.format = at->second;
                formatGiven = true;
                break;
            }
            case 'b':
                o.write.bytes = true;
                break;
            case 'i': {
                const auto ms = milliseconds(value);
                if (!ms)
                    return refuse("invalid interval " + quoted + " (seconds above 0)");
                o.intervalMs = *ms;
                intervalGiven = true;
                break;
            }
            case 'c': {
                const auto n = wholeNumber(value, 1, kForever - 1);
                if (!n)
                    return refuse("invalid count " + quoted + " (a whole number above 0)");
                o.count = *n;
                countGiven = true;
                break;
            }
            case 's': {
                o.selection.scopes = {};
                for (size_t at = 0; at <= value.size();) {
                    const size_t comma = std::min(value.find(',', at), value.size());
                    const auto scope = scopeNamed(value.substr(at, comma - at));
                    if (!scope)
                        return refuse("unknown scope in " + quoted +
                                      " (instance, database, application, private)");
                    o.selection.scopes[static_cast<size_t>(*scope)] = true;
                    at = comma + 1;
                }
                break;
            }
            case 'd':
                o.selection.databases.emplace_back(value);
                break;
            case 'a': {
                const auto handle = wholeNumber(value, 0, UINT32_MAX);
                if (!handle)
                    return refuse("invalid application handle " + quoted);
                o.selection.applications.push_back(static_cast<uint32_t>(*handle));
                break;
            }
            case 't': {
                const auto n = wholeNumber(value, 1, SIZE_MAX / 2);
                if (!n)
                    return refuse("invalid number for --top " + quoted +
                                  " (a whole number above 0)");
                o.write.top = static_cast<size_t>(*n);
                break;
            }
            case kSort:
                if (value == "current")
                    o.write.sort = SortKey::Current;
                else if (value == "max")
                    o.write.sort = SortKey::Maximum;
                else if (value == "high-water")
                    o.write.sort = SortKey::HighWater;
                else
                    return refuse("unknown sort " + quoted + " (current, max or high-water)");
                sortGiven = true;
                break;
            case 'D':
                o.write.delta = true;
                break;
            case 'A':
                o.allPools = true;
                break;
            case 'o':
                if (value.empty())
                    return refuse("--output needs a file name");
                o.output = value;
                o.write.fileEverySample = true;
                break;
            case 'l':
                o.listen = listenAddress(value);
                if (!o.listen)
                    return refuse("invalid listen address " + quoted +
                                  " (ADDRESS:PORT, [IPV6]:PORT, :PORT or PORT)");
                break;
            case kLive:
                o.live = true;
                break;
            case 'h':
                o.help = true;
                break;
            case 'V':
                o.version = true;
                break;
            case ':':
                return refuse(std::string("option '") + argv[optind - 1] + "' needs a value");
            default:
                return refuse(whatIsWrong(argv[optind - 1], optopt));
        }
    }
    if (optind < argc)
        return refuse(std::string("unexpected argument '") + argv[optind] + "'");
    if (o.live) {
        // The view shows every size and change itself, on the terminal.
        if (o.allPools)
            return refuse(
                "--all-pools cannot be used with --live: a view left open must not keep the "
                "engine's registry variable changed");
        for (const auto& [given, name] : {std::pair{formatGiven, "--format"},
                                          {countGiven, "--count"},
                                          {!o.output.empty(), "--output"},
                                          {o.listen.has_value(), "--listen"},
                                          {o.write.delta, "--delta"},
                                          {o.write.top.has_value(), "--top"},
                                          {sortGiven, "--sort"},
                                          {o.write.bytes, "--bytes"}}) {
            if (given)
                return refuse(std::string(name) +
                              " does not go with --live, which shows a view of its own on the "
                              "terminal");
        }
        if (!intervalGiven)
            o.intervalMs = 2000;
        o.count = kForever;
        return parsed;
    }
    const bool html = o.write.format == Format::Html;
    if (sortGiven && !o.write.top && !html)
        return refuse("--sort ranks the owners that --top keeps; give --top N");
    if (o.listen) {
        // Every scrape takes its own sample and the answer is the file.
        if (formatGiven && o.write.format != Format::Prometheus)
            return refuse("--listen serves the prometheus format only");
        if (o.allPools)
            return refuse(
                "--all-pools cannot be used with --listen: a long-running exporter must not "
                "keep the engine's registry variable changed");
        for (const auto& [given, name] : {std::pair{intervalGiven, "--interval"},
                                          {countGiven, "--count"},
                                          {!o.output.empty(), "--output"},
                                          {o.write.delta, "--delta"}}) {
            if (given)
                return refuse(std::string(name) +
                              " does not go with --listen, which takes a sample for each scrape");
        }
        o.write.format = Format::Prometheus;
    }
    if (o.write.format == Format::Prometheus && o.write.delta)
        return refuse(
            "--delta does not go with the prometheus format: Prometheus works out "
            "changes from the samples itself");
    if (html && o.write.delta)
        return refuse(
            "--delta does not go with the html format, whose chart shows the totals of every "
            "sample");
    if (intervalGiven && !countGiven)
        o.count = kForever;
    if (html && o.count == kForever && o.output.empty())
        return refuse(
            "the html format writes its page after the last sample: give --count N, or "
            "--output FILE to have the page rewritten after each sample");
    o.write.samples = o.count;
    return parsed;
}

}  // namespace memstat
