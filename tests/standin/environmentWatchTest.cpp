// The watch over the environment variables that decide where the engine
// looks: every way the C library changes the environment must count as a
// change, and looking again must find the values getenv finds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/environmentWatch.h"

namespace {

using standin::EnvironmentWatch;
using standin::Watched;

// The environment as it was, put back at the end of each case.
class EnvironmentWatchTest : public ::testing::Test {
  protected:
    // Every entry is copied as a "NAME=value" string before the test changes anything.
    void SetUp() override {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            saved_.emplace_back(*entry);
    }
    void TearDown() override {
        // Clearing and setting every saved entry again restores the environment; splitting at the
        // first '=' keeps values that contain '=' intact.
        clearenv();
        for (const std::string& entry : saved_) {
            size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }

  private:
    std::vector<std::string> saved_;
};

TEST_F(EnvironmentWatchTest, SeesEveryWayTheEnvironmentChanges) {
    // putenv keeps the string itself, which must outlive its place.
    static char putInstance[] = "VRX_INSTANCE_DIR=/put/by/putenv";
    static char putOther[] = "VRXTEST_PUT=1";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a watched variable set to another value",
         [] { setenv("VRX_INSTANCE_DIR", "/elsewhere", 1); }},
        {"a watched variable that was not set",
         [] {
             unsetenv("LC_ALL");
             setenv("LC_ALL", "de_DE.UTF-8", 1);
         }},
        {"a watched variable unset", [] { unsetenv("LANG"); }},
        {"a watched variable put with putenv", [] { putenv(putInstance); }},
        {"another variable added", [] { setenv("VRXTEST_NEW", "1", 1); }},
        {"another variable put with putenv", [] { putenv(putOther); }},
        {"another variable removed before the watched ones", [] { unsetenv("VRXTEST_FIRST"); }},
        {"the last variable removed", [] { unsetenv("VRXTEST_LAST"); }},
        {"the environment cleared", [] { clearenv(); }},
    };
    for (const Case& c : cases) {
        // Each case starts from the same five variables, with the three watched ones between two
        // that are not watched, and LC_ALL unset.
        clearenv();
        setenv("VRXTEST_FIRST", "1", 1);
        setenv("VRX_INSTANCE_DIR", "/instance", 1);
        setenv("LC_MESSAGES", "fr_FR", 1);
        setenv("LANG", "de_DE", 1);
        setenv("VRXTEST_LAST", "1", 1);
        EnvironmentWatch watch;
        // A watch that has not looked yet reports a change, so its first use always takes a fresh
        // look.
        EXPECT_FALSE(watch.unchanged()) << "a watch that never looked";
        watch.look();
        EXPECT_TRUE(watch.unchanged()) << c.what;
        c.change();
        EXPECT_FALSE(watch.unchanged()) << c.what;
        watch.look();
        EXPECT_TRUE(watch.unchanged()) << c.what;
        // After a fresh look, value() must agree with getenv for every watched variable, including
        // an unset one, where both give null.
        const std::pair<Watched, const char*> variables[] = {
            {Watched::InstanceDir, "VRX_INSTANCE_DIR"},
            {Watched::LcAll, "LC_ALL"},
            {Watched::LcMessages, "LC_MESSAGES"},
            {Watched::Lang, "LANG"}};
        for (const auto& [variable, name] : variables) {
            const char* expected = std::getenv(name);
            const char* found = watch.value(variable);
            // Checking for null first means EXPECT_STREQ below runs only when both sides are
            // strings.
            EXPECT_EQ(found == nullptr, expected == nullptr) << c.what << ": " << name;
            if (found != nullptr && expected != nullptr) {
                EXPECT_STREQ(found, expected) << c.what << ": " << name;
            }
        }
    }
}

}  // namespace
