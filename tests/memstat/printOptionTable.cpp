// vrxmemstat_options: the tables that vrxmemstat's command line and live
// view are built from, as JSON, for test_option_table.py to hold the help,
// the manual page, the bash completion and the README against. Built for
// the tests only, not installed.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/modeRules.h"
#include "cli/optionTable.h"
#include "live/liveKeys.h"

namespace {

nlohmann::json optionJson(const memstat::OptionRow& entry) {
    nlohmann::json values = nlohmann::json::array();
    for (const std::string_view value : entry.values)
        values.push_back(value);
    return {
        {"letter", entry.letter != 0 ? nlohmann::json(std::string(1, entry.letter)) : nullptr},
        {"name", entry.name},
        {"argument", entry.argument.empty() ? nullptr : nlohmann::json(entry.argument)},
        {"help", entry.help},
        {"values", values},
    };
}

nlohmann::json ruleJson(const memstat::ModeRule& rule) {
    const char* const mode = rule.mode == memstat::Mode::Live     ? "live"
                             : rule.mode == memstat::Mode::Listen ? "listen"
                                                                  : "samples";
    return {{"mode", mode}, {"option", rule.option}, {"why", rule.why}};
}

}  // namespace

int main() {
    nlohmann::json table = {{"options", nlohmann::json::array()},
                            {"modeRules", nlohmann::json::array()},
                            {"liveKeys", nlohmann::json::array()},
                            {"keyLegend", memstat::keyLegend()}};
    for (const memstat::OptionRow& entry : memstat::optionTable())
        table["options"].push_back(optionJson(entry));
    for (const memstat::ModeRule& rule : memstat::modeRules())
        table["modeRules"].push_back(ruleJson(rule));
    for (const memstat::LiveKey& key : memstat::kLiveKeys)
        table["liveKeys"].push_back({{"keys", key.keys}, {"legend", key.legend}});
    const std::string text = table.dump(2) + "\n";
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
