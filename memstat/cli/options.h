// The command line of vrxmemstat (GNU style, getopt_long).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exporter/exporter.h"
#include "output/writers.h"
#include "sample/collect.h"
#include "sample/filters.h"

namespace memstat {

struct Options {
    WriteOptions write;
    Selection selection;
    bool allPools = false;
    ExporterSettings exporter;   // the exporter mode, when it listens
    std::string output;          // empty: standard output
    uint64_t intervalMs = 1000;  // between samples
    uint64_t count = 1;          // samples; kForever: until interrupted
    bool live = false;           // the full-screen view (--live)
    bool help = false, version = false;
};

constexpr uint64_t kForever = UINT64_MAX;

// The parsed options, or the reason they are refused.
struct ParsedOptions {
    Options options;
    std::string error;
};

ParsedOptions parseOptions(int argc, char** argv);

// The --help text.
extern const char* const kHelp;

}  // namespace memstat
