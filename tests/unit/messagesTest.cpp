// The message fetch, in process: what a run's output cannot show is the
// buffer behind the text, which the fetch clears before the engine writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "messages/mtrkMessages.h"
#include "testInstance.h"

namespace {

TEST(MessagesTest, FetchesIntoAClearedBuffer) {
    mtrktest::TempInstance instance;
    instance.activate();
    char buffer[MTRK_TEXT_SIZE];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(mtrkGetMessage(21, buffer, sizeof buffer, 1, "SAMPLE"), 0);
    const std::string text = "database [SAMPLE]";
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_EQ(std::string(buffer, sizeof buffer).find_first_not_of('\0', text.size()),
              std::string::npos)
        << "the tail of what the buffer held before stays behind";
    unsetenv("VRX_INSTANCE_DIR");
}

}  // namespace
