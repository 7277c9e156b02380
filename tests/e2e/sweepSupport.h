// What the fault sweeps share: a small instance with something to show in
// every report, the demo instance with a fixed clock, the exit statuses as
// the shell sees them, and reading failure records back out of diag.log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagRecords.h"
#include "testInstance.h"

namespace mtrktest {

// Exit statuses of the run's results -4 and -3, as the shell sees them.
constexpr int kExitRecorded = 252;
constexpr int kExitExplained = 253;

// The small instance of the snapshot cases: one pool or section of every
// kind, so that every report prints, and the application's database shows
// its pool 20.
inline std::string smallInstance() {
    std::ifstream runs(std::string(VRX_TEST_SOURCE_DIR) + "/e2e/runs/snapshots.runs");
    const std::string head = "let SMALL = ";
    for (std::string line; std::getline(runs, line);) {
        if (line.starts_with(head))
            return line.substr(head.size());
    }
    ADD_FAILURE() << "snapshots.runs defines no SMALL";
    return "";
}

// The demo instance that the build installs, with the fixed clock and the
// keys given put in front of its own.
inline std::string demoJson(const std::string& keys = "") {
    std::ifstream file(std::string(VRX_TEST_SOURCE_DIR) + "/../standin/demo/instance.json");
    std::ostringstream text;
    text << file.rdbuf();
    std::string json = text.str();
    const size_t open = json.find('{');
    if (open == std::string::npos) {
        ADD_FAILURE() << "the demo instance is not a JSON object";
        return "{}";
    }
    return json.insert(open + 1, kClockKey + ", " + keys + (keys.empty() ? "" : ", "));
}

// The final failure report for a gLastRc, as the tests' SQL catalog words it.
inline std::string finalReport(int32_t lastRc) {
    return "SQL6103 failed [" + std::to_string(lastRc) + "]\n";
}

// The code at the end of a failure record, or 0 when it has none.
inline int32_t recordCode(const std::string& record) {
    const size_t space = record.rfind(' ');
    return space == std::string::npos ? 0
                                      : static_cast<int32_t>(std::atol(record.c_str() + space + 1));
}

// Records that the engine writes about the program's blocks: a block still
// held at exit, released twice, or never handed out.
inline bool hasMemoryProblem(const std::string& log) {
    return log.find("Memory block") != std::string::npos;
}

// A registry file as the set of its lines: a write may reorder them.
inline std::set<std::string> registryLines(const std::string& registry) {
    std::set<std::string> lines;
    std::istringstream in(registry);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.insert(line);
        }
    }
    return lines;
}

}  // namespace mtrktest
