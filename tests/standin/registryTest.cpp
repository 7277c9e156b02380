// The profile registry through the engine's interface, where no run of the
// program shows it: refusals, hand edits, concurrent writers, replacement.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/registry.h"
#include "engine/vrxsys.h"
#include "testInstance.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { instance_.activate(); }
    void TearDown() override { unsetenv("VRX_INSTANCE_DIR"); }

    int32_t write(const char* name, const char* value, int32_t partition = -1) {
        return sqloPRegValuePE(SQLO_REG_WRITE, 0, name, const_cast<char*>(value), nullptr,
                               partition, 0);
    }
    // The read's answer and value; it never writes past 256 bytes with the NUL.
    std::pair<int32_t, std::string> read(const char* name, int32_t partition = -1) {
        char value[300];
        std::memset(value, '#', sizeof value);
        int32_t rc = sqloPRegValuePE(SQLO_REG_READ, 0, name, value, nullptr, partition, 0);
        EXPECT_EQ(value[SQLO_REG_VALUE_MAX + 1], '#') << name;
        return {rc, std::string(value, strnlen(value, sizeof value))};
    }
    bool tempFilesLeft() const {
        return std::ranges::any_of(fs::directory_iterator(instance_.dir()), [](const auto& e) {
            const std::string name = e.path().filename().string();
            return name.starts_with("registry.") && name != "registry.lock";
        });
    }

    mtrktest::TempInstance instance_{false};
};

TEST_F(RegistryTest, ValuesHoldAtMost255Bytes) {
    std::string longest(255, 'a');
    ASSERT_EQ(write("V", longest.c_str()), 0);
    EXPECT_EQ(read("V"), std::make_pair(0, longest));
    std::string tooLong(256, 'b');
    EXPECT_EQ(write("V", tooLong.c_str()), standin::kRegistryValueTooLong);
    EXPECT_EQ(read("V").second, longest);

    // A longer value edited into the file is never cut: the read refuses. The
    // line end of a file edited with Windows line ends is no part of the value.
    const std::pair<std::string, std::pair<int32_t, std::string>> edited[] = {
        {"V=" + std::string(256, 'c') + "\n", {standin::kRegistryValueTooLong, ""}},
        {"V=" + std::string(400, 'c'), {standin::kRegistryValueTooLong, ""}},
        {"V=" + std::string(255, 'c') + "\r\n", {0, std::string(255, 'c')}},
        {"V=" + std::string(255, 'c') + "\r\r\n", {standin::kRegistryValueTooLong, ""}},
    };
    for (const auto& [line, answer] : edited) {
        instance_.writeFile("registry", line);
        EXPECT_EQ(read("V"), answer);
    }
}

// No write is lost to a rewrite of the file by a writer in another process.
TEST_F(RegistryTest, ConcurrentWritersLoseNoWrite) {
    constexpr int kWriters = 4;
    constexpr int kWrites = 50;
    auto name = [](int w, int i) { return "W" + std::to_string(w) + "_" + std::to_string(i); };
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kWrites; ++i)
                failed += write(name(w, i).c_str(), std::to_string(i).c_str()) != 0;
            _exit(failed);
        }
    }
    for (int w = 0; w < kWriters; ++w) {
        int status = 0;
        wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kWrites; ++i)
            lost += read(name(w, i).c_str()) != std::make_pair(0, std::to_string(i));
    EXPECT_EQ(lost, 0);
    EXPECT_FALSE(tempFilesLeft());
}

TEST_F(RegistryTest, MalformedRequestsAreRefused) {
    EXPECT_EQ(write("A=B", "1"), standin::kRegistryBadArgument);
    EXPECT_EQ(write("A@1", "1"), standin::kRegistryBadArgument);
    EXPECT_EQ(write("", "1"), standin::kRegistryBadArgument);
    EXPECT_EQ(write("A", "two\nlines"), standin::kRegistryBadArgument);
    EXPECT_EQ(write("A", "1", -2), standin::kRegistryBadArgument);
    EXPECT_EQ(sqloPRegValuePE(5, 0, "A", nullptr, nullptr, -1, 0),
              static_cast<int32_t>(0x870F0100));
    EXPECT_FALSE(fs::exists(instance_.dir() / "registry"));
}

// A new registry replaces the old by rename, so a reader sees either whole.
TEST_F(RegistryTest, ReplacementIsAtomic) {
    ASSERT_EQ(write("A", "1"), 0);
    fs::create_hard_link(instance_.dir() / "registry", instance_.dir() / "old");
    ASSERT_EQ(write("B", "2"), 0);
    EXPECT_EQ(instance_.readFile("old"), "A=1\n");
    EXPECT_EQ(instance_.registry(), "A=1\nB=2\n");
    EXPECT_FALSE(tempFilesLeft());

    // The new file keeps the old one's mode.
    fs::permissions(instance_.dir() / "registry", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(write("C", "3"), 0);
    EXPECT_EQ(fs::status(instance_.dir() / "registry").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
