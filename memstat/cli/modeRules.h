// The ways vrxmemstat runs, and the options that each of them refuses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/optionTable.h"

namespace memstat {

enum class Mode : uint8_t {
    Samples,  // samples written to standard output or --output
    Listen,   // the exporter: a sample for each scrape
    Live,     // the full-screen view
};

// --live over --listen over samples.
Mode modeOf(const GivenOptions& given);

struct ModeRule {
    Mode mode;
    std::string_view option;  // the long name of an option that the mode refuses
    std::string_view why;     // the refusal, after "--OPTION "
};

std::span<const ModeRule> modeRules();

// The refusal of the first rule of `mode` that the given options break, in
// the order of the rules; empty where none is broken.
std::string modeRefusal(Mode mode, const GivenOptions& given);

}  // namespace memstat
