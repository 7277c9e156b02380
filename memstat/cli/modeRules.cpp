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

constexpr ModeRule kRules[] = {
    {Mode::Live, "all-pools", kLiveKeepsRegistry},
    {Mode::Live, "format", kLiveShowsItself},
    {Mode::Live, "count", kLiveShowsItself},
    {Mode::Live, "output", kLiveShowsItself},
    {Mode::Live, "listen", kLiveShowsItself},
    {Mode::Live, "delta", kLiveShowsItself},
    {Mode::Live, "top", kLiveShowsItself},
    {Mode::Live, "sort", kLiveShowsItself},
    {Mode::Live, "bytes", kLiveShowsItself},
    {Mode::Listen, "all-pools", kListenKeepsRegistry},
    {Mode::Listen, "interval", kListenSamplesPerScrape},
    {Mode::Listen, "count", kListenSamplesPerScrape},
    {Mode::Listen, "output", kListenSamplesPerScrape},
    {Mode::Listen, "delta", kListenSamplesPerScrape},
};

}  // namespace

Mode modeOf(const GivenOptions& given) {
    if (given.has("live"))
        return Mode::Live;
    return given.has("listen") ? Mode::Listen : Mode::Samples;
}

std::span<const ModeRule> modeRules() {
    return kRules;
}

std::string modeRefusal(Mode mode, const GivenOptions& given) {
    for (const ModeRule& rule : kRules) {
        if (rule.mode == mode && given.has(rule.option))
            return "--" + std::string(rule.option) + " " + std::string(rule.why);
    }
    return {};
}

}  // namespace memstat
