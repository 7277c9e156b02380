// The diagnostic log: concurrent records stay whole, escaping exceptions are recorded.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "common/guarded.h"
#include "engine/vrxsys.h"
#include "testInstance.h"

namespace {

// The fixture gives each test a fresh instance of its own and activates it, so diag.log is written
// into that instance's directory; TearDown clears VRX_INSTANCE_DIR so the next test starts from
// the default instance directory.
class DiagLogTest : public ::testing::Test {
  protected:
    void SetUp() override { instance_.activate(); }
    void TearDown() override { unsetenv("VRX_INSTANCE_DIR"); }

    mtrktest::TempInstance instance_{false};
};

// Each record is one write in append mode, so records of simultaneous processes stay whole.
TEST_F(DiagLogTest, ConcurrentProcessesNeverInterleave) {
    constexpr int kProcesses = 4;
    constexpr int kRecords = 150;
    // A 3000-byte text item makes each record long, so records written piece by piece from several
    // processes would be likely to mix.
    const std::string text(3000, 'z');
    for (int p = 0; p < kProcesses; ++p) {
        // Every child logs with its own index p as the function field, which is why the head
        // pattern below accepts 0x00000000 to 0x00000003.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int32_t r = 0; r < kRecords; ++r)
                pdLog(1, static_cast<uint32_t>(p), 0, 100, 2, 2, PD_ITEM_TEXT,
                      uint64_t{text.size()}, text.data(), PD_ITEM_INT32, uint64_t{4}, &r);
            // _exit ends the child without running gtest's or the C library's exit handlers, so
            // only the parent reports results.
            _exit(0);
        }
    }
    // wait reaps whichever child ends next; each of the four must have exited normally with status
    // 0.
    for (int p = 0; p < kProcesses; ++p) {
        int status = 0;
        wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream log(instance_.diagLog());
    // A whole record is exactly four lines: head, the text item, the int32 item and a blank line;
    // any mixing of two records breaks this sequence.
    std::regex head("\\S+ pid=\\d+ func=0x0000000[0-3] probe=100");
    std::string textLine = "  data#1 text(3000): \"" + text + "\"";
    std::regex codeLine("  data#2 int32\\(4\\): \\d+");
    int records = 0;
    std::string line;
    while (std::getline(log, line)) {
        ASSERT_TRUE(std::regex_match(line, head)) << "record " << records;
        ASSERT_TRUE(std::getline(log, line) && line == textLine) << "record " << records;
        ASSERT_TRUE(std::getline(log, line) && std::regex_match(line, codeLine));
        ASSERT_TRUE(std::getline(log, line) && line.empty());
        ++records;
    }
    // 4 processes × 150 records = 600 records.
    EXPECT_EQ(records, kProcesses * kRecords);
}

// An escaping exception becomes the failure result and a record of where and what.
TEST_F(DiagLogTest, AnEscapingExceptionIsAnsweredAndRecorded) {
    // Each case pairs a thrown value with the text expected in the log: the name passed to
    // guarded, then what() for standard exceptions or a fixed phrase for anything else.
    const std::pair<int32_t (*)(), std::string> cases[] = {
        {[]() -> int32_t { throw std::runtime_error("disk gone"); }, "sqlogmsg: disk gone"},
        {[]() -> int32_t { throw std::bad_alloc(); }, "sqlogmsg: std::bad_alloc"},
        {[]() -> int32_t { throw 42; }, "sqlogmsg: an exception of unknown type"},
    };
    for (const auto& [raise, record] : cases) {
        SCOPED_TRACE(record);
        // Removing the log first means the search below can only find this case's record.
        std::filesystem::remove(instance_.dir() / "diag.log");
        // -7 is the fallback that guarded returns in place of the body's result when the body
        // throws.
        EXPECT_EQ(standin::guarded("sqlogmsg", int32_t{-7}, raise), -7);
        EXPECT_NE(instance_.diagLog().find("text(" + std::to_string(record.size()) + "): \"" +
                                           record + "\""),
                  std::string::npos)
            << instance_.diagLog();
    }
    // Without an exception the body's own result passes, and nothing is logged.
    std::filesystem::remove(instance_.dir() / "diag.log");
    EXPECT_EQ(standin::guarded("sqlogmsg", int32_t{-7}, [] { return int32_t{3}; }), 3);
    bool ran = false;
    // This form of guarded takes no fallback and has no result.
    standin::guarded("pdLog", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(instance_.diagLog(), "");
}

}  // namespace
