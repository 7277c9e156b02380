// The reader of instance.json: numbers, mistakes worded with their place,
// nesting refused before it can hurt, large files. What each key does is
// tested through the service that it shapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "common/instance.h"
#include "common/instanceReader.h"
#include "testInstance.h"

namespace {

using standin::Instance;

Instance parsed(const std::string& json) {
    Instance instance;
    std::string error;
    EXPECT_TRUE(standin::parseInstance(json, instance, error)) << json << "\n" << error;
    return instance;
}

// The error of the text, the same read from a file, less its "instance.json: ".
std::string errorOf(const std::string& json) {
    static mtrktest::TempInstance instance(false);
    Instance unused;
    std::string error, fromFile;
    EXPECT_FALSE(standin::parseInstance(json, unused, error)) << json;
    instance.writeJson(json);
    EXPECT_FALSE(standin::loadInstance(instance.dir(), unused, fromFile));
    EXPECT_EQ(fromFile, error);
    EXPECT_EQ(error.rfind("instance.json: ", 0), 0u) << error;
    return error.substr(std::min<size_t>(15, error.size()));
}

std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string arrays(size_t levels) {
    return repeat("[", levels) + repeat("]", levels);
}

// Numbers that only the engine's services show, and text as it means.
TEST(InstanceJsonTest, NumbersKeepTheirWidthAndTextItsMeaning) {
    EXPECT_EQ(parsed(R"({"faults":{"registryRead":-2147483648}})").faults.registryRead, INT32_MIN);
    EXPECT_EQ(parsed(R"({"faults":{"registryRead":"0xFFFFFFFF"}})").faults.registryRead, -1);
    EXPECT_EQ(parsed(R"({"krcb":{"partition":"0xFFFF"}})").krcb.partition, -1);
    EXPECT_EQ(parsed(R"({"krcb":{"defaultPartition":-32768}})").krcb.defaultPartition, INT16_MIN);
    EXPECT_EQ(parsed(R"({"maxPoolId":4294967295})").maxPoolId, UINT32_MAX);
    EXPECT_EQ(parsed(R"({"faults":{"maxAllocBytes":"0xFFFFFFFFFFFFFFFF"}})").faults.maxAllocBytes,
              UINT64_MAX);
    EXPECT_EQ(parsed(R"({"pools":[{"id":34,"name":"fcmbp"}]})").pools.at(0).id, 34u);
    // A byte order mark, escapes and characters beyond ASCII read as they mean.
    EXPECT_EQ(parsed("\xEF\xBB\xBF{\"\\u006daxPoolId\":3}").maxPoolId, 3u);
    EXPECT_EQ(parsed(R"({"databases":[{"name":"M\u00fcnchen\t"}]})").databases.at(0).name,
              "M\xC3\xBCnchen\t");
}

// Mistakes that a case file cannot hold: nesting refused before it can hurt,
// and bytes that are no text. Too deep nesting counts first, at the innermost
// key or else bracket; a syntax error counts before every other mistake.
TEST(InstanceJsonTest, DeepNestingAndStrayBytesAreWordedWithTheirPlace) {
    const std::string deep = ": nesting deeper than 64 levels";
    const std::pair<std::string, std::string> cases[] = {
        {arrays(100000), "line 1, column 65" + deep},
        {repeat("[", 100000), "line 1, column 65" + deep},
        {"[\"[\\\"{\",\n" + arrays(64) + "]", "line 2, column 64" + deep},
        {repeat(R"({"a":)", 100) + "1" + repeat("}", 100), "a" + repeat(".a", 63) + deep},
        {R"({"pools":[{"x":)" + arrays(62) + "}]}", "pools[0].x" + deep},
        {R"({"pools":[{"x":)" + arrays(61) + "}]}", R"(pools[0]: unknown key "x")"},
        {arrays(64), "expected an object, got " + repeat("[", 37) + "..."},
        {std::string("{}\0", 3), "line 1, column 3: syntax error: "},
        {"{\"state\":\"a\xFF\"}", "line 1, column 12: syntax error: "},
    };
    for (const auto& [json, error] : cases) {
        const std::string got = errorOf(json);
        EXPECT_EQ(error.ends_with("error: ") ? got.substr(0, error.size()) : got, error)
            << json.substr(0, 100);
    }
}

// Values that straddle the buffers of a large file read as they are written, and a
// file that cannot be read is named.
TEST(InstanceJsonTest, ReadsLargeFilesAsTheirTextAndNamesUnreadableOnes) {
    std::string json = R"({"pools":[{"id":0})";
    for (int p = 1; p < 700; ++p)
        json += R"(,{"id":)" + std::to_string(p) + "}";
    json += R"(],"applications":[)";
    for (int64_t a = 0; a < 5000; ++a) {
        json += (a == 0 ? "" : ",") + std::string(R"({"database":"DB","pools":[)");
        for (int64_t p = 0; p < 8; ++p)
            json += (p == 0 ? "" : ",") + std::string(R"({"name":"apph","current":)") +
                    std::to_string(a * 1000003 + p) + R"(,"bufferPool":"BP)" + std::to_string(a) +
                    R"("})";
        json += R"(],"number":)" + std::to_string(a) + "}";
    }
    mtrktest::TempInstance instance(false);
    instance.writeJson(json + "]}");
    Instance loaded;
    std::string error;
    ASSERT_TRUE(standin::loadInstance(instance.dir(), loaded, error)) << error;
    ASSERT_EQ(loaded.pools.size(), 700u);
    EXPECT_EQ(loaded.pools[699].id, 699u);
    ASSERT_EQ(loaded.applications.size(), 5000u);
    for (size_t a = 0; a < 5000; a += 1237) {
        const standin::Application& app = loaded.applications[a];
        EXPECT_EQ(app.number, a);
        ASSERT_EQ(app.pools.size(), 8u);
        EXPECT_EQ(app.pools[7].current, static_cast<int64_t>(a * 1000003 + 7));
        EXPECT_EQ(app.pools[7].bufferPool, "BP" + std::to_string(a));
    }
    std::filesystem::remove(instance.dir() / "instance.json");
    EXPECT_FALSE(standin::loadInstance(instance.dir(), loaded, error));
    EXPECT_EQ(error, "instance.json cannot be opened: No such file or directory");
    std::filesystem::create_directory(instance.dir() / "instance.json");
    EXPECT_FALSE(standin::loadInstance(instance.dir(), loaded, error));
    EXPECT_EQ(error, "instance.json is not a regular file");
}

}  // namespace
