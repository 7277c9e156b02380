/*
 * Works out the run mode from the options given, and refuses any option that this mode does not
 * take, by checking one table of rules in order; modeRules hands out that same table.
 */
#include "cli/modeRules.h"

namespace memstat {

namespace {

// Neither mode that runs without end may keep the registry variable changed.
constexpr std::string_view kLiveKeepsRegistry =
    "cannot be used with --live: a view left open must not keep the engine's registry "
    "variable changed";
constexpr std::string_view kListenKeepsRegistry =
    "cannot be used with --listen: a long-running exporter must not keep the engine's "
    "registry variable changed";
// The view shows every size and change itself, on the terminal.
constexpr std::string_view kLiveShowsItself =
    "does not go with --live, which shows a view of its own on the terminal";
// Every scrape takes its own sample and the answer is the file.
constexpr std::string_view kListenSamplesPerScrape =
    "does not go with --listen, which takes a sample for each scrape";

// The exporter's own options mean nothing without it.
constexpr std::string_view kExporterOnly = "goes with --web.listen-address only";

// The rules are grouped by mode, and within a mode their order decides which refusal is reported
// when several options break rules: --live with --format and --count reports --format, whose rule
// comes first.
constexpr ModeRule kRules[] = {
    {Mode::Live, "all-pools", kLiveKeepsRegistry},
    {Mode::Live, "format", kLiveShowsItself},
    {Mode::Live, "count", kLiveShowsItself},
    {Mode::Live, "output", kLiveShowsItself},
    {Mode::Live, "web.listen-address", kLiveShowsItself},
    {Mode::Live, "listen", kLiveShowsItself},
    {Mode::Live, "delta", kLiveShowsItself},
    {Mode::Live, "top", kLiveShowsItself},
    {Mode::Live, "sort", kLiveShowsItself},
    {Mode::Live, "bytes", kLiveShowsItself},
    {Mode::Live, "label", kLiveShowsItself},
    {Mode::Listen, "all-pools", kListenKeepsRegistry},
    {Mode::Listen, "interval", kListenSamplesPerScrape},
    {Mode::Listen, "count", kListenSamplesPerScrape},
    {Mode::Listen, "output", kListenSamplesPerScrape},
    {Mode::Listen, "delta", kListenSamplesPerScrape},
    {Mode::Samples, "web.telemetry-path", kExporterOnly},
    {Mode::Samples, "web.config.file", kExporterOnly},
    {Mode::Samples, "collection-timeout", kExporterOnly},
    {Mode::Samples, "web.max-connections", kExporterOnly},
    {Mode::Samples, "web.max-request-head", kExporterOnly},
    {Mode::Samples, "web.request-head-timeout", kExporterOnly},
    {Mode::Samples, "log.level", kExporterOnly},
    {Mode::Samples, "log.format", kExporterOnly},
};

}  // namespace

Mode modeOf(const GivenOptions& given) {
    // --live wins over --listen: given both, the mode is Live, so --listen then meets its own Live
    // rule and is refused.
    if (given.has("live"))
        return Mode::Live;
    // Either spelling of the listen option selects the exporter; with neither, the run takes
    // samples.
    return given.has("listen") || given.has("web.listen-address") ? Mode::Listen : Mode::Samples;
}

std::span<const ModeRule> modeRules() {
    return kRules;
}

std::string modeRefusal(Mode mode, const GivenOptions& given) {
    for (const ModeRule& rule : kRules) {
        // Only the rules of this mode count, and the first match ends the search, so at most one
        // refusal is returned.
        if (rule.mode == mode && given.has(rule.option))
            return "--" + std::string(rule.option) + " " + std::string(rule.why);
    }
    // Empty means that no rule of this mode is broken.
    return {};
}

}  // namespace memstat
