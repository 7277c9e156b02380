// The four memory reports, run as an administrator runs them, against
// instance directories with the tests' terse catalogs. Outputs are compared
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "streamBuilder.h"
#include "testInstance.h"

namespace {

using mtrktest::RunResult;
using mtrktest::StreamBuilder;
using mtrktest::TempInstance;
using mtrktest::wrapStream;

const std::string kClock = R"("clock": "2026-12-06 20:05:39")";
const std::string kStamp = "time [2026/12/06] [20:05:39]\n\n";

// Exit statuses as the shell sees them.
constexpr int EXIT_EXPLAINED = 253;  // -3
constexpr int EXIT_RECORDED = 252;   // -4
constexpr int EXIT_TOO_SMALL = 70;   // 1606

class ReportsTest : public testing::Test {
  protected:
    // Writes instance.json from the keys given (the fixed clock added).
    void setInstance(const std::string& keys) const {
        instance_.writeJson("{" + kClock + (keys.empty() ? "" : ", " + keys) + "}");
    }

    // Runs the program; no run may leave a snapshot or message block behind.
    RunResult run(const std::vector<std::string>& args) const {
        RunResult result = mtrktest::runProgram(instance_, args);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(instance_.diagLog().find("Memory block not released"), std::string::npos)
            << instance_.diagLog();
        return result;
    }

    void expectRun(const std::vector<std::string>& args, const std::string& out,
                   int exitStatus = 0) const {
        RunResult result = run(args);
        EXPECT_EQ(result.out, out) << args[0];
        EXPECT_EQ(result.exitStatus, exitStatus) << args[0];
    }

    TempInstance instance_;
};

// --- the monitor's answers, per report ---------------------------------------

TEST_F(ReportsTest, MonitorAnswersPerReport) {
    // An instance that has something to show in every report.
    const std::string content = R"(
        "pools": [{"name": "other", "current": 1}],
        "databases": [{"name": "SAMPLE", "pools": [{"name": "dbh", "current": 1}]}],
        "applications": [{"number": 1, "database": "SAMPLE", "pools": []}],
        "privateMemory": [{"number": 0, "pools": []}])";
    const struct {
        const char* report;
        const char* kind;
        const char* nothingToShow;
    } reports[] = {
        {"-i", "instance", ""},
        {"-d", "database", "no databases\n\n"},
        {"-a", "application", "no applications\n\n"},
        {"-p", "application", "no private memory\n\n"},
    };
    for (const auto& r : reports) {
        const struct {
            std::string keys;
            std::string out;
            int exitStatus;
        } answers[] = {
            {R"("state": "stopped")", "stopped\n", EXIT_EXPLAINED},
            {R"("state": "unauthorized")", "not authorized\n", EXIT_EXPLAINED},
            {R"("snapshots": {")" + std::string(r.kind) + R"(": {"sizeSqlcode": 1606}})",
             "SQL1606 too small\n", EXIT_TOO_SMALL},
            {R"("snapshots": {")" + std::string(r.kind) + R"(": {"sizeSqlcode": 1611}})",
             r.nothingToShow, 0},
            {R"("snapshots": {")" + std::string(r.kind) + R"(": {"takeSqlcode": 1611}})",
             r.nothingToShow, 0},
        };
        for (const auto& a : answers) {
            setInstance(content + ", " + a.keys);
            RunResult result = run({r.report});
            EXPECT_EQ(result.out, kStamp + a.out) << r.report << " " << a.keys;
            EXPECT_EQ(result.exitStatus, a.exitStatus) << r.report << " " << a.keys;
        }
    }
}

struct FetchFailureCase {
    std::vector<std::string> args;
    const char* message;
    std::string outBefore;
};

TEST_F(ReportsTest, FailedMessageFetchEndsTheRun) {
    const FetchFailureCase cases[] = {
        {{"-i"}, "23", ""},
        {{"-d"}, "21", ""},
        {{"-a"}, "25", ""},
        {{"-a"}, "26", "appdb [SAMPLE]\n\n"},
        {{"-a"}, "49", ""},
        {{"-p"}, "22", ""},
        {{"-i", "-v"}, "2", "instance\n\n"},
        {{"-a", "-v"}, "3", "appdb [SAMPLE]\n\napp [1]\n\ncur [Application Heap] [1]\n"},
    };
    for (const FetchFailureCase& c : cases) {
        // SAMPLE shows no pool 20, so only its heading precedes the
        // application; application 1 is not in the served stream of the
        // "49" case, which has no application at all.
        std::string applications =
            c.message == std::string("49") ? "[]" : R"([{"number": 1, "database": "SAMPLE",
                                              "pools": [{"name": "apph", "current": 1}]}])";
        setInstance(R"("databases": [{"name": "SAMPLE", "pools": []}],
            "pools": [{"name": "other", "current": 1}],
            "privateMemory": [{"number": 0, "pools": []}],
            "applications": )" +
                    applications + R"(, "faults": {"messageFail": [)" + c.message + "]}");
        RunResult result = run(c.args);
        EXPECT_EQ(result.exitStatus, EXIT_RECORDED) << c.message;
        std::string before = kStamp + c.outBefore;
        EXPECT_EQ(result.out.substr(0, before.size()), before) << c.message;
        // Only the engine's explanation follows, on one line.
        std::string rest = result.out.substr(std::min(before.size(), result.out.size()));
        EXPECT_EQ(rest.rfind("SQL6103 failed [-", 0), 0u) << c.message << ": " << result.out;
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << c.message << ": " << result.out;
        EXPECT_NE(instance_.diagLog().find("Error in call to sqlogmsg"), std::string::npos);
    }
}

}  // namespace
