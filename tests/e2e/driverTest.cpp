// The run driver where a text case cannot show it: the waits between
// repetitions, and output that cannot be written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagRecords.h"
#include "testInstance.h"

namespace {

using mtrktest::diagRecords;
using mtrktest::failureRecord;

constexpr const char* kClock = R"("clock": "2026-12-06 20:05:39")";
const std::string kStamp = "time [2026/12/06] [20:05:39]\n\n";

class DriverTest : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(instance_.diagLog().find("Memory block not released"), std::string::npos)
            << instance_.diagLog();
    }

    // Runs the program with standard output on /dev/full; the exit status.
    int runIntoFullDisk(const std::string& args) {
        const std::string command = "VRX_INSTANCE_DIR='" + instance_.dir().string() + "' '" +
                                    mtrktest::programPath() + "' " + args + " >/dev/full";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    mtrktest::TempInstance instance_;
};

TEST_F(DriverTest, RepetitionsWaitTheIntervalBetweenThem) {
    instance_.writeJson(std::string("{") + kClock + "}");
    const auto start = std::chrono::steady_clock::now();
    const auto r = mtrktest::runProgram(instance_, {"-d", "-r", "1", "2"});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.out, kStamp + "no databases\n\n" + kStamp + "no databases\n\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_GE(elapsed.count(), 1.0) << "one wait of a second, none after the last";
    EXPECT_LT(elapsed.count(), 1.9);
}

// The help and the reports are each flushed and checked: a full disk fails
// the run.
TEST_F(DriverTest, OutputThatCannotBeWrittenFailsTheRun) {
    instance_.writeJson(std::string("{") + kClock + "}");
    for (const char* args : {"-h", "-d -r 1 3"}) {
        SCOPED_TRACE(args);
        instance_.writeFile("diag.log", "");
        EXPECT_EQ(runIntoFullDisk(args), 252);
        EXPECT_EQ(
            diagRecords(instance_.diagLog()),
            std::vector{failureRecord(0x18780046, 100, "Error in call to fflush.\nrc=", ENOSPC)});
    }
}

}  // namespace
