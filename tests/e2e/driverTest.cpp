// Runs that a text case cannot make: timed waits, output to a full disk,
// stream files and registries that are no regular files, and an edit of the
// instance between repetitions.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "diagRecords.h"
#include "testInstance.h"

namespace {

using mtrktest::clockedJson;
using mtrktest::diagRecords;
using mtrktest::failureRecord;
using mtrktest::kStamp;

class DriverTest : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(instance_.diagLog().find("Memory block not released"), std::string::npos)
            << instance_.diagLog();
    }

    mtrktest::TempInstance instance_;
};

TEST_F(DriverTest, RepetitionsWaitTheIntervalBetweenThem) {
    instance_.writeJson(clockedJson());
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
    instance_.writeJson(clockedJson());
    for (const char* args : {"-h", "-d -r 1 3"}) {
        SCOPED_TRACE(args);
        instance_.writeFile("diag.log", "");
        const std::string command = "VRX_INSTANCE_DIR='" + instance_.dir().string() + "' '" +
                                    mtrktest::programPath() + "' " + args + " >/dev/full";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 252) << status;
        EXPECT_EQ(
            diagRecords(instance_.diagLog()),
            std::vector{failureRecord(0x18780046, 100, "Error in call to fflush.\nrc=", ENOSPC)});
    }
}

// A stream file that is a directory or a FIFO: the run fails at once,
// without a signal, and ends with the variable as it was.
TEST_F(DriverTest, AStreamFileTheEngineCannotReadLeavesTheVariableAlone) {
    std::filesystem::create_directory(instance_.dir() / "dir.bin");
    ASSERT_EQ(mkfifo((instance_.dir() / "fifo.bin").c_str(), 0644), 0);
    for (const char* file : {"dir.bin", "fifo.bin"}) {
        SCOPED_TRACE(file);
        instance_.writeFile("registry", "VRXMEMTRK=abc\n");
        instance_.writeJson(clockedJson(R"("snapshots": {"instance": {"streamFile": ")" +
                                        std::string(file) + "\"}}"));
        mtrktest::RunOptions options;
        options.timeoutSeconds = 10;
        const auto r = mtrktest::runProgram(instance_, {"-all", "-i"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 252);
        EXPECT_EQ(instance_.registry(), "VRXMEMTRK=abc\n");
    }
}

TEST_F(DriverTest, ARestoreThatFailsEndsTheRunWithItsExplanation) {
    instance_.writeJson(clockedJson());
    instance_.writeFile("registry", "VRXMEMTRK=abc\n");
    mtrktest::RunOptions options;
    // Between the repetitions the registry starts to refuse writes.
    options.onFirstOutput = [this](int) {
        instance_.writeJson(clockedJson(R"("faults": {"registryWrite": 7})"));
    };
    const auto r = mtrktest::runProgram(instance_, {"-all", "-i", "-r", "1", "2"}, options);
    EXPECT_EQ(r.exitStatus, 252);
    const std::string repetition = kStamp + "instance\n\n   no pools\n\n";
    EXPECT_EQ(r.out, repetition + repetition + "SQL6103 failed [7]\n");
    EXPECT_EQ(instance_.registry(), "VRXMEMTRK=1\n");
    EXPECT_EQ(
        diagRecords(instance_.diagLog()),
        std::vector{failureRecord(0x187801D5, 100, "Error in call to sqloPRegValuePE.\nrc=", 7)});
}

// A registry that is a FIFO or a device would block or feed the read without
// end, with every ending signal blocked: the engine refuses it at once, the
// run fails with the engine's record, and a run without -all, which never
// reads the registry, is not hindered.
TEST_F(DriverTest, ARegistryThatIsNoRegularFileFailsTheRunAtOnce) {
    instance_.writeJson(clockedJson());
    const std::filesystem::path registry = instance_.dir() / "registry";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(registry.c_str(), 0644), 0); }},
        {"symlink to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", registry); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(registry);
        make();
        instance_.writeFile("diag.log", "");
        mtrktest::RunOptions options;
        options.timeoutSeconds = 10;
        const auto start = std::chrono::steady_clock::now();
        const auto r = mtrktest::runProgram(instance_, {"-i", "-all"}, options);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 252);
        EXPECT_LT(elapsed.count(), 3.0);
        EXPECT_EQ(diagRecords(instance_.diagLog()),
                  std::vector{failureRecord(
                      0x187800BE, 50,
                      "Error in call to sqloPRegValuePE.\nrc=", static_cast<int32_t>(0x870F0103))});
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(registry)));

        const auto plain = mtrktest::runProgram(instance_, {"-i"}, options);
        EXPECT_EQ(plain.signal, 0);
        EXPECT_EQ(plain.exitStatus, 0);
        EXPECT_EQ(plain.out, kStamp + "instance\n\n   no pools\n\n");
    }
}

}  // namespace
