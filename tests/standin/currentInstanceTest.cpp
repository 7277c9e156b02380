// The instance directory and the instance the system services see, and when
// a file read earlier counts as unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/instance.h"
#include "common/instanceReader.h"
#include "engine/vrxapp.h"
#include "engine/vrxsys.h"
#include "testInstance.h"

namespace {

namespace fs = std::filesystem;
using standin::Instance;

class InstanceDirectoryTest : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv("VRX_INSTANCE_DIR"); }
};

TEST_F(InstanceDirectoryTest, FollowsTheEnvironmentElseTheDemoAndRefusesWhatDoesNotFit) {
    setenv("VRX_INSTANCE_DIR", "/some/where", 1);
    EXPECT_EQ(standin::instanceDirectory(), fs::path("/some/where"));
    setenv("VRX_INSTANCE_DIR", "", 1);
    EXPECT_EQ(standin::instanceDirectory(), standin::dataDirectory() / "demo");
    unsetenv("VRX_INSTANCE_DIR");
    EXPECT_EQ(standin::instanceDirectory(), standin::dataDirectory() / "demo");
    // The demo is the one the build prepared, and it is valid.
    EXPECT_TRUE(fs::equivalent(standin::dataDirectory(), VRX_BUILD_DATADIR));
    Instance demo;
    std::string error;
    ASSERT_TRUE(standin::loadInstance(standin::instanceDirectory(), demo, error)) << error;
    EXPECT_FALSE(demo.clock);
    EXPECT_GE(demo.databases.size(), 3u);
    EXPECT_FALSE(demo.faults.initApplicationEnvironment || demo.faults.allocFailAt);
    // The signal-safe form refuses what does not fit.
    setenv("VRX_INSTANCE_DIR", "/0123456789", 1);
    char buffer[12];
    EXPECT_TRUE(standin::instanceDirectoryPath(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/0123456789");
    EXPECT_FALSE(standin::instanceDirectoryPath(buffer, sizeof buffer - 1));
    EXPECT_STREQ(buffer, "");
}

using CurrentInstanceTest = InstanceDirectoryTest;

// A switch of VRX_INSTANCE_DIR counts at once, an edit of instance.json after
// the client library's next request (as the monitor shows it), not before.
TEST_F(CurrentInstanceTest, FollowsSwitchesAndEditsAfterARequest) {
    mtrktest::TempInstance first(false), second(false);
    first.writeJson(R"({"maxPoolId": 11})");
    second.writeJson(R"({"maxPoolId": 22})");
    first.activate();
    EXPECT_EQ(standin::currentInstance().maxPoolId, 11u);
    second.activate();
    EXPECT_EQ(standin::currentInstance().maxPoolId, 22u);
    // Written past the test support, which would note a request.
    std::ofstream(second.dir() / "instance.json", std::ios::trunc) << R"({"maxPoolId": 33})";
    EXPECT_EQ(standin::currentInstance().maxPoolId, 22u);
    // An edit of the same size right after the last read is still seen.
    vrxStandinNoteInstanceRequest();
    EXPECT_EQ(standin::currentInstance().maxPoolId, 33u);
    // A file that is not valid gives the defaults; a repaired one is read again.
    second.writeJson(R"({"maxPoolId": 44,)");
    EXPECT_FALSE(standin::currentInstance().maxPoolId);
    second.writeJson(R"({"maxPoolId": 55})");
    EXPECT_EQ(standin::currentInstance().maxPoolId, 55u);
    fs::remove(second.dir() / "instance.json");
    vrxStandinNoteInstanceRequest();
    EXPECT_FALSE(standin::currentInstance().maxPoolId);
}

// The settings the client library's set-up read count while the file is unchanged.
TEST_F(CurrentInstanceTest, TakesTheClientLibrarysReadOnlyWhileTheFileIsUnchanged) {
    mtrktest::TempInstance instance(false);
    instance.writeJson(R"({"maxPoolId": 11})");
    instance.activate();
    ASSERT_EQ(sqleInitApplicationEnvironment(0, 0, 1, nullptr), 0);
    EXPECT_EQ(sqloGetMaxMemPoolID(), 11u);
    std::ofstream(instance.dir() / "instance.json", std::ios::trunc) << R"({"maxPoolId": 222})";
    vrxStandinNoteInstanceRequest();
    EXPECT_EQ(sqloGetMaxMemPoolID(), 222u);
    ASSERT_EQ(sqleInitApplicationEnvironment(0, 0, 1, nullptr), 0);
    EXPECT_EQ(sqloGetMaxMemPoolID(), 222u);
}

// Waits until the file system's clock has passed the file's last change.
void waitPastChange(const std::filesystem::path& file) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    for (int i = 0; i < 1500; ++i) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec + (st.st_ctim.tv_nsec == 0 ? 1 : 0) ||
            (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the clock did not pass the file's change time";
}

TEST(InstanceJsonTest, AFileReadAfterItsChangeStaysCurrentUntilTheNextChange) {
    mtrktest::TempInstance instance(false);
    const std::filesystem::path file = instance.dir() / "instance.json";
    instance.writeJson(R"({"maxPoolId": 11})");
    waitPastChange(file);
    auto read = [&] {
        standin::FileStamp stamp;
        Instance settings;
        standin::InstanceSink ignore;
        std::string error;
        standin::readInstanceFile(instance.dir().c_str(), settings, ignore, error, &stamp);
        return stamp;
    };
    standin::FileStamp stamp = read();
    EXPECT_TRUE(stamp.exists);
    EXPECT_TRUE(standin::stillCurrent(file.c_str(), stamp));
    EXPECT_TRUE(standin::stillCurrent(file.c_str(), stamp)) << "asking does not change it";
    // The same size, written right away: the times show it.
    instance.writeJson(R"({"maxPoolId": 22})");
    EXPECT_FALSE(standin::stillCurrent(file.c_str(), stamp));
    // Read within the tick of that change, the file may yet change unseen.
    standin::FileStamp early = read();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if (early.readStart.tv_sec == st.st_ctim.tv_sec &&
        early.readStart.tv_nsec <= st.st_ctim.tv_nsec) {
        EXPECT_FALSE(standin::stillCurrent(file.c_str(), early));
    }
    std::filesystem::remove(file);
    EXPECT_FALSE(standin::stillCurrent(file.c_str(), stamp));
    standin::FileStamp missing = read();
    EXPECT_FALSE(missing.exists);
    EXPECT_TRUE(standin::stillCurrent(file.c_str(), missing));
    instance.writeJson("{}");
    EXPECT_FALSE(standin::stillCurrent(file.c_str(), missing));
}

}  // namespace
