// Runs of -all that overlap, as two administrators or a cron job and a
// person start them: whatever the interleaving, the registry variable ends
// with the value that it had before the first of them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "registryFile.h"
#include "testInstance.h"

namespace {

using mtrktest::registryValue;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The values before the runs: none, two that a run sets to "1" and puts
// back, and "1" itself, which no run may take for its own.
const std::optional<std::string> kValuesBefore[] = {std::nullopt, "0", "abc", "1"};

struct Trial {
    const char* name;
    std::vector<std::string> args;
    std::vector<long> startsMs;  // when each run starts, from the first
    int repeats;
};

const Trial kTrials[] = {
    {"pairs together", {"-all", "-i"}, {0, 0}, 10},
    {"triples together", {"-all", "-i"}, {0, 0, 0}, 10},
    // Each later run starts while the earlier ones hold the variable set and
    // ends after them.
    {"staggered pair", {"-all", "-i", "-r", "1", "2"}, {0, 500}, 1},
    {"staggered triple", {"-all", "-i", "-r", "1", "2"}, {0, 300, 600}, 1},
};

struct Overlap {
    explicit Overlap(const std::optional<std::string>& before) : before(before) {
        instance.writeJson(R"({"pools": [{"name": "private", "current": 4096}]})");
    }
    void reset() const {
        std::filesystem::remove(instance.dir() / "registry");
        if (before)
            instance.writeFile("registry", "VRXMEMTRK=" + *before + "\n");
    }

    std::optional<std::string> before;
    mtrktest::TempInstance instance;
};

TEST(OverlappingRunsTest, TheVariableEndsAsItWasBeforeTheFirstRun) {
    // One instance per value before, all of them at once, so that the
    // staggered trials cost their time once.
    std::vector<std::unique_ptr<Overlap>> overlaps;
    for (const auto& before : kValuesBefore)
        overlaps.push_back(std::make_unique<Overlap>(before));

    int runs = 0;
    for (const Trial& trial : kTrials) {
        for (int repeat = 0; repeat < trial.repeats; ++repeat) {
            for (const auto& o : overlaps)
                o->reset();
            std::vector<int> pids;
            const auto start = steady_clock::now();
            for (long at : trial.startsMs) {
                std::this_thread::sleep_until(start + milliseconds(at));
                for (const auto& o : overlaps)
                    pids.push_back(mtrktest::startProgram(o->instance, trial.args));
            }
            for (size_t i = 0; i < pids.size(); ++i) {
                const auto& o = overlaps[i % overlaps.size()];
                EXPECT_EQ(mtrktest::waitProgram(pids[i]).exitStatus, 0)
                    << trial.name << ", before: " << o->before.value_or("(none)");
                ++runs;
            }
            for (const auto& o : overlaps) {
                ASSERT_EQ(registryValue(o->instance.registry()), o->before)
                    << trial.name << ", repeat " << repeat;
            }
        }
    }
    RecordProperty("overlappingRuns", runs);
}

}  // namespace
