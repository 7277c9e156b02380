// -all end to end: the registry variable during and after a run, the
// internal pools that the snapshots show meanwhile, and the failing
// registry calls.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diagRecords.h"
#include "registryFile.h"
#include "testInstance.h"

namespace {

using mtrktest::registryValue;

// One standard pool (apph) and one internal pool (private) in the instance.
constexpr const char* kInstanceWithInternalPool =
    R"({"clock": "2026-12-06 20:05:39", "traceFlags": 1,
        "pools": [{"name": "apph", "current": 2048}, {"name": "private", "current": 4096}]})";

class InternalPoolsRunTest : public ::testing::Test {
  protected:
    void SetUp() override { instance_.writeJson(kInstanceWithInternalPool); }

    std::optional<std::string> memTrk(const std::string& key = "VRXMEMTRK") const {
        return registryValue(instance_.registry(), key);
    }
    bool traced(const char* functionId) const {
        return instance_.traceLog().find(std::string("entry ") + functionId) != std::string::npos;
    }

    mtrktest::TempInstance instance_;
};

// Instances the engine libraries cannot read (nested too deep, a stream file
// that is a directory or a FIFO): each run fails at once, without a signal,
// and ends with the variable as it was.
TEST_F(InternalPoolsRunTest, AnInstanceTheEngineCannotReadLeavesTheVariableAlone) {
    std::filesystem::create_directory(instance_.dir() / "dir.bin");
    ASSERT_EQ(mkfifo((instance_.dir() / "fifo.bin").c_str(), 0644), 0);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string stream = R"({"snapshots": {"instance": {"streamFile": ")";
    for (const std::string& json : {deep, stream + "dir.bin\"}}}", stream + "fifo.bin\"}}}"}) {
        SCOPED_TRACE(json.substr(0, 60));
        instance_.writeFile("registry", "VRXMEMTRK=abc\n");
        instance_.writeJson(json);
        mtrktest::RunOptions options;
        options.timeoutSeconds = 10;
        const auto r = mtrktest::runProgram(instance_, {"-all", "-i"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitStatus, 252);
        EXPECT_EQ(instance_.registry(), "VRXMEMTRK=abc\n");
        if (json == deep) {
            EXPECT_NE(instance_.diagLog().find("line 1, column 65: nesting deeper than 64 levels"),
                      std::string::npos)
                << instance_.diagLog();
        }
    }
}

TEST_F(InternalPoolsRunTest, ARestoreThatFailsEndsTheRunWithItsExplanation) {
    instance_.writeJson(R"({"clock": "2026-12-06 20:05:39"})");
    instance_.writeFile("registry", "VRXMEMTRK=abc\n");
    mtrktest::RunOptions options;
    // Between the repetitions the registry starts to refuse writes.
    options.onFirstOutput = [this](int) {
        instance_.writeJson(R"({"clock": "2026-12-06 20:05:39", "faults": {"registryWrite": 7}})");
    };
    const auto r = mtrktest::runProgram(instance_, {"-all", "-i", "-r", "1", "2"}, options);
    EXPECT_EQ(r.exitStatus, 252);
    const std::string repetition = "time [2026/12/06] [20:05:39]\n\ninstance\n\n   no pools\n\n";
    EXPECT_EQ(r.out, repetition + repetition + "SQL6103 failed [7]\n");
    EXPECT_EQ(memTrk(), "1");
    EXPECT_EQ(mtrktest::diagRecords(instance_.diagLog()),
              std::vector{mtrktest::failureRecord(0x187801D5, 100,
                                                  "Error in call to sqloPRegValuePE.\nrc=", 7)});
}

}  // namespace
