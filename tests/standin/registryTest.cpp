// The profile registry through the engine's interface, where no run of the
// program shows it: refusals, hand edits, concurrent writers, replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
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

// Whatever stands at `registry` that is no regular file of a sane size is
// refused at once by both the read and the write, and the write leaves it
// as it was: nothing blocks on a FIFO or reads a device without end.
TEST_F(RegistryTest, RegistryThatIsNoRegularFileIsRefused) {
    using Clock = std::chrono::steady_clock;
    const fs::path registry = instance_.dir() / "registry";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(registry.c_str(), 0644), 0); },
         [&] { return fs::is_fifo(fs::symlink_status(registry)); }},
        {"symlink to /dev/zero", [&] { fs::create_symlink("/dev/zero", registry); },
         [&] { return fs::read_symlink(registry) == "/dev/zero"; }},
        {"symlink to /dev/urandom", [&] { fs::create_symlink("/dev/urandom", registry); },
         [&] { return fs::read_symlink(registry) == "/dev/urandom"; }},
        {"symlink to a regular file",
         [&] {
             instance_.writeFile("target", "V=1\n");
             fs::create_symlink(instance_.dir() / "target", registry);
         },
         [&] { return fs::is_symlink(registry) && instance_.readFile("target") == "V=1\n"; }},
        {"directory", [&] { fs::create_directory(registry); },
         [&] { return fs::is_directory(fs::symlink_status(registry)); }},
        {"2 MiB regular file",
         [&] { instance_.writeFile("registry", "V=1\n" + std::string(2 << 20, '#')); },
         [&] { return fs::file_size(registry) == 4 + (2u << 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(registry);
        c.make();
        char value[SQLO_REG_VALUE_MAX + 1];
        const auto start = Clock::now();
        EXPECT_EQ(standin::registryRead(instance_.dir().c_str(), "V", -1, value, sizeof value),
                  standin::kRegistryIoError);
        EXPECT_STREQ(value, "");
        EXPECT_EQ(standin::registryWrite(instance_.dir().c_str(), "V", -1, "2"),
                  standin::kRegistryIoError);
        EXPECT_EQ(standin::registryWrite(instance_.dir().c_str(), "V", -1, ""),
                  standin::kRegistryIoError);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_TRUE(c.unchanged());
        EXPECT_FALSE(tempFilesLeft());
    }
    fs::remove_all(registry);

    // Exactly 1 MiB is still a registry.
    instance_.writeFile("registry", std::string((1 << 20) - 4, '#') + "\nV=1");
    EXPECT_EQ(read("V"), std::make_pair(0, std::string("1")));
}

// A lock file that is no regular file stops the writer; readers take no lock.
TEST_F(RegistryTest, LockFileThatIsNoRegularFileIsRefused) {
    const fs::path lock = instance_.dir() / "registry.lock";
    const std::function<void()> makers[] = {
        [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); },
        [&] { fs::create_symlink("/dev/null", lock); },
        [&] { fs::create_directory(lock); },
    };
    for (const auto& make : makers) {
        fs::remove_all(lock);
        make();
        EXPECT_EQ(write("V", "1"), standin::kRegistryIoError);
        EXPECT_FALSE(fs::exists(instance_.dir() / "registry"));
    }
    fs::remove_all(lock);
    EXPECT_EQ(write("V", "1"), 0);
    EXPECT_EQ(read("V"), std::make_pair(0, std::string("1")));
}

// A writer waits a bounded time for a lock another process holds.
TEST_F(RegistryTest, LockWaitIsBounded) {
    using Clock = std::chrono::steady_clock;
    const fs::path lock = instance_.dir() / "registry.lock";
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);  // the parent's close is then the release
        int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        char byte = fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0 ? 'L' : 'F';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');

    for (const int waitMs : {0, 200}) {
        SCOPED_TRACE(waitMs);
        const auto start = Clock::now();
        EXPECT_EQ(standin::registryWriteWithin(instance_.dir().c_str(), "V", -1, "1", waitMs),
                  standin::kRegistryIoError);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(waitMs));
        EXPECT_LT(took, std::chrono::milliseconds(waitMs + 300));
    }
    EXPECT_FALSE(fs::exists(instance_.dir() / "registry"));

    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    EXPECT_EQ(standin::registryWriteWithin(instance_.dir().c_str(), "V", -1, "1", 200), 0);
    EXPECT_EQ(read("V"), std::make_pair(0, std::string("1")));
}

}  // namespace
