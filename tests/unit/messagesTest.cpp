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
    EXPECT_EQ(std::string(buffer, sizeof buffer),
              text + std::string(sizeof buffer - text.size(), '\0'))
        << "the text, and nothing of what the buffer held before";
    unsetenv("VRX_INSTANCE_DIR");
}

}  // namespace
