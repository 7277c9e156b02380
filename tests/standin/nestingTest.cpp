// instance.json nested far deeper than any instance: refused with the place
// where it goes too deep, by both readers alike. That the libraries survive
// it as they load shows in a run of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/instance.h"
#include "common/instanceReader.h"
#include "testInstance.h"

namespace {

std::string repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// `levels` arrays inside each other.
std::string arrays(size_t levels) {
    return repeat("[", levels) + repeat("]", levels);
}

constexpr size_t kDeep = 100000;
const std::string kTooDeep = ": nesting deeper than 64 levels";

struct Case {
    std::string json;
    std::string error;  // without "instance.json: "
};

std::vector<Case> cases() {
    return {
        {arrays(kDeep), "line 1, column 65" + kTooDeep},
        {repeat("[", kDeep), "line 1, column 65" + kTooDeep},
        {repeat(R"({"a":)", kDeep) + "1" + repeat("}", kDeep), "a" + repeat(".a", 63) + kTooDeep},
        {R"({"pools":[{"x":)" + arrays(kDeep) + "}]}", "pools[0].x" + kTooDeep},
        {R"({"pools":[{"x":)" + arrays(62) + "}]}", "pools[0].x" + kTooDeep},
        // Brackets in strings do not count; the place is the 65th level's.
        {"[\"[\\\"{\",\n" + arrays(64) + "]", "line 2, column 64" + kTooDeep},
        // Exactly the limit is left to the usual checks.
        {R"({"pools":[{"x":)" + arrays(61) + "}]}", R"(pools[0]: unknown key "x")"},
        {arrays(64), "expected an object, got " + repeat("[", 37) + "..."},
    };
}

TEST(NestingTest, BothReadersRefuseItWithThePlace) {
    mtrktest::TempInstance instance(false);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.error);
        const std::string expected = "instance.json: " + c.error;
        standin::Instance parsed;
        std::string error;
        EXPECT_FALSE(standin::parseInstance(c.json, parsed, error));
        EXPECT_EQ(error, expected);

        standin::InstanceSink ignore;
        EXPECT_FALSE(standin::readInstanceText(c.json, parsed, ignore));
        instance.writeJson(c.json);
        std::string thorough;
        std::string fast;
        EXPECT_FALSE(standin::loadInstance(instance.dir(), parsed, thorough));
        EXPECT_FALSE(
            standin::readInstanceFile(instance.dir().c_str(), parsed, ignore, fast, nullptr));
        EXPECT_EQ(thorough, expected);
        EXPECT_EQ(fast, expected);
    }
}

}  // namespace
