// Every block that a full -all run of the demo instance asks the engine for
// is refused in turn, one run per block: each run must end in success or in
// a recorded failure explained last, release what it took, and leave the
// registry as it found it. Each test takes every fourth block, so that it
// stays short also under the sanitizers.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sweepSupport.h"
#include "testInstance.h"

namespace {

using namespace mtrktest;

// Another variable besides ours, and ours holding a value of its own, so
// that a restore that loses or invents anything shows.
const std::string kRegistry = "OTHERVAR=5\nVRXMEMTRK=0\n";
constexpr int kParts = 4;

// With -v or in columns, and the first allocFailAt of the test's part.
class AllocationSweepTest : public testing::TestWithParam<std::tuple<bool, int>> {
  protected:
    bool verbose() const { return std::get<0>(GetParam()); }
    int first() const { return std::get<1>(GetParam()); }
    RunResult run(const std::string& keys,
                  std::vector<std::string> reports = {"-i", "-d", "-a", "-p"}) {
        instance_.writeJson(demoJson(keys));
        instance_.writeFile("diag.log", "");
        instance_.writeFile("registry", kRegistry);
        reports.insert(reports.begin(), "-all");
        if (verbose())
            reports.push_back("-v");
        RunOptions options;
        options.timeoutSeconds = 20;
        return runProgram(instance_, reports, options);
    }
    RunResult failingAt(int n) {
        return run(R"("faults": {"allocFailAt": )" + std::to_string(n) + "}");
    }

    TempInstance instance_;
};

// Each catalog message takes two blocks (its insert tables): with -v every
// non-empty line is one, in columns every line but the pool columns, which
// the program composes itself.
size_t messageLines(const std::string& out, bool verbose) {
    size_t count = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const bool column = line.rfind("   ", 0) == 0 && line != "   no pools";
        count += !line.empty() && (verbose || !column);
    }
    return count;
}

// The line of `clean` where `out` first departs from it: where it begins,
// and its length with its line end.
std::pair<size_t, size_t> firstDeparture(const std::string& clean, const std::string& out) {
    size_t at = 0;
    while (at < clean.size() && at < out.size() && clean[at] == out[at])
        ++at;
    const size_t begin = at == 0 ? 0 : clean.rfind('\n', at - 1) + 1;
    return {begin, clean.find('\n', begin) + 1 - begin};
}

TEST_P(AllocationSweepTest, EveryRefusedBlockEndsTheRunCleanly) {
    const RunResult clean = run("");
    ASSERT_EQ(clean.exitStatus, 0) << clean.out;
    ASSERT_EQ(instance_.diagLog(), "");
    ASSERT_EQ(registryLines(instance_.registry()), registryLines(kRegistry));
    auto isClean = [&](const RunResult& r) {
        return r.exitStatus == 0 && r.out == clean.out && instance_.diagLog().empty();
    };
    // The five snapshots take one block each, their estimates being exact.
    const int blocks = static_cast<int>(2 * messageLines(clean.out, verbose())) + 5;
    if (first() == 1) {
        EXPECT_TRUE(isClean(failingAt(blocks + 1))) << "a block beyond those counted";
        std::printf("[ sweep    ] %d blocks, one run each\n", blocks);
    }

    // When the application report loses its database snapshot, it goes on
    // without the databases' pools.
    const RunResult front = run("", {"-i", "-d"});
    const RunResult back = run(R"("snapshots": {"database": {"sizeSqlcode": 1611}})", {"-a", "-p"});
    const std::string withoutDatabasePools = front.out + back.out.substr(kStamp.size());
    ASSERT_NE(withoutDatabasePools, clean.out) << "the demo's applications show database pools";

    for (int n = first(); n <= blocks && !HasFailure(); n += kParts) {
        SCOPED_TRACE("allocFailAt " + std::to_string(n));
        const RunResult r = failingAt(n);
        const std::string log = instance_.diagLog();
        EXPECT_FALSE(isClean(r)) << "the run does not ask for block " << n;
        ASSERT_EQ(r.signal, 0) << r.out;
        EXPECT_FALSE(hasMemoryProblem(log)) << log;
        EXPECT_EQ(registryLines(instance_.registry()), registryLines(kRegistry));
        const auto records = diagRecords(log);
        if (r.exitStatus == 0 && records.empty()) {
            EXPECT_EQ(r.out, withoutDatabasePools);
            continue;
        }
        ASSERT_TRUE(r.exitStatus == 0 || r.exitStatus == kExitRecorded) << r.exitStatus << r.out;

        // A refused snapshot block is not recorded and leaves gLastRc at 0;
        // a refused insert table is recorded with the allocator's code, and
        // inside a pool list the printer adds its own record of that code.
        int32_t lastRc = 0;
        if (!records.empty()) {
            const std::string text = "Error in call to sqlogmblk.\nrc=";
            EXPECT_TRUE(records[0].starts_with(recordHead(0x1878001B, 50, text)) ||
                        records[0].starts_with(recordHead(0x1878001B, 100, text)))
                << records[0];
            lastRc = recordCode(records[0]);
            EXPECT_NE(lastRc, 0) << records[0];
            ASSERT_LE(records.size(), 2u) << log;
            if (records.size() == 2) {
                EXPECT_EQ(records[1], failureRecord(0x18780029, 50,
                                                    "Inconsistent Monitor output.\nrc=", lastRc));
            }
        }
        if (r.exitStatus == 0) {
            // Only the application report's print of a database's pool may
            // fail without ending the run: its line or its total is missing
            // (and the group's total without it), and the run goes on.
            EXPECT_EQ(records.size(), 1u) << log;
            const auto [begin, length] = firstDeparture(clean.out, r.out);
            const std::string line = clean.out.substr(begin, length);
            EXPECT_TRUE(line.starts_with("cur [Applications Shared Heap] [") ||
                        line.starts_with("total ["))
                << line;
            EXPECT_TRUE(r.out.ends_with(clean.out.substr(clean.out.find("private ["))))
                << "the run goes on to the end:\n"
                << r.out;
            continue;
        }
        const std::string report = finalReport(lastRc);
        ASSERT_TRUE(r.out.ends_with(report)) << r.out;
        EXPECT_TRUE(clean.out.starts_with(r.out.substr(0, r.out.size() - report.size())))
            << "what came before the failure is the clean run's beginning:\n"
            << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, AllocationSweepTest,
                         testing::Combine(testing::Bool(), testing::Range(1, kParts + 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "verbose_" : "columns_") +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
