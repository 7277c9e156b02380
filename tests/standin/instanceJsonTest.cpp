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

// Each width, as a JSON number and as a hexadecimal string, at its limits.
TEST(InstanceJsonTest, NumbersKeepTheirWidthAndSign) {
    const std::pair<const char*, int64_t> sizes[] = {
        {"-1", -1},       {"\"0xFFFFFFFFFFFFFFFF\"", -1},        {"18446744073709551615", -1},
        {"\"0X1f\"", 31}, {"\"0x8000000000000000\"", INT64_MIN}, {"9223372036854775807", INT64_MAX},
        {"-0", 0},        {"-9223372036854775808", INT64_MIN}};
    for (const auto& [text, current] : sizes) {
        Instance i = parsed(std::string(R"({"pools":[{"id":1,"current":)") + text + "}]}");
        EXPECT_EQ(i.pools.at(0).current, current) << text;
    }
    EXPECT_EQ(parsed(R"({"faults":{"registryRead":-2147483648}})").faults.registryRead, INT32_MIN);
    EXPECT_EQ(parsed(R"({"faults":{"registryRead":"0xFFFFFFFF"}})").faults.registryRead, -1);
    EXPECT_EQ(parsed(R"({"krcb":{"partition":"0xFFFF"}})").krcb.partition, -1);
    EXPECT_EQ(parsed(R"({"krcb":{"defaultPartition":-32768}})").krcb.defaultPartition, INT16_MIN);
    EXPECT_EQ(parsed(R"({"maxPoolId":4294967295})").maxPoolId, UINT32_MAX);
    EXPECT_EQ(parsed(R"({"faults":{"maxAllocBytes":"0xFFFFFFFFFFFFFFFF"}})").faults.maxAllocBytes,
              UINT64_MAX);
    // "fcmbp" names both 7 and the internal 34.
    Instance i = parsed(R"({"pools":[{"name":"fcmbp"},{"id":34,"name":"fcmbp"},{"id":900}]})");
    EXPECT_EQ(i.pools.at(0).id, 7u);
    EXPECT_EQ(i.pools.at(1).id, 34u);
    // A byte order mark, escapes and characters beyond ASCII read as they mean.
    EXPECT_EQ(parsed("\xEF\xBB\xBF{\"\\u006daxPoolId\":3}").maxPoolId, 3u);
    EXPECT_EQ(parsed(R"({"databases":[{"name":"M\u00fcnchen\t"}]})").databases.at(0).name,
              "M\xC3\xBCnchen\t");
}

TEST(InstanceJsonTest, MistakesAreWordedWithTheirPlace) {
    const std::string range = " is out of range for ";
    const std::string u32 = "an unsigned 32-bit number";
    const std::string hex = " (a number or a hexadecimal string of at most 16 digits), got ";
    const std::string deep = ": nesting deeper than 64 levels";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"maxPoolId":-1})", "maxPoolId: -1" + range + u32},
        {R"({"faults":{"sqlaintp":-2147483649}})",
         "faults.sqlaintp: -2147483649" + range + "a signed 32-bit number"},
        {R"({"krcb":{"partition":"0x10000"}})",
         "krcb.partition: \"0x10000\"" + range + "a signed 16-bit number"},
        {R"({"faults":{"allocFailAt":-1}})",
         "faults.allocFailAt: -1" + range + "an unsigned 64-bit number"},
        {R"({"traceFlags":1.0})", "traceFlags: expected " + u32 + ", got 1.0"},
        {R"({"traceFlags":[true]})", "traceFlags: expected " + u32 + ", got [true]"},
        {R"({"faults":{"messageFail":[1,"x"]}})",
         "faults.messageFail[1]: expected " + u32 + hex + "\"x\""},
        {R"({"pools":[{"id":1,"current":"0x00000000000000001"}]})",
         "pools[0].current: expected a 64-bit number" + hex + "\"0x00000000000000001\""},
        {R"({"pools":[{"id":1,"current":1e30}]})",
         "pools[0].current: expected a 64-bit number, got 1e+30"},
        {R"({"databases":[{"name":"A"},{"pools":[{"id":1,"curent":5}]}]})",
         "databases[1].pools[0]: unknown key \"curent\""},
        {R"({"clok":"2026-12-06 20:05:39"})", "unknown key \"clok\""},
        {R"({"applications":[{"number":1,"database":"A"},{"number":2}]})",
         "applications[1]: an application needs \"database\""},
        {R"({"pools":[{"current":1}]})", "pools[0]: a pool needs \"id\" or \"name\""},
        {R"({"privateMemory":[{"pools":[{"name":"nosuch"}]}]})",
         "privateMemory[0].pools[0].name: no pool named \"nosuch\" in the pool table"},
        {R"({"pools":[{"name":"dbh","id":3}]})", "pools[0]: pool id 3 is not named \"dbh\""},
        {R"({"state":"running"})",
         "state: expected \"started\", \"stopped\" or \"unauthorized\", got \"running\""},
        {R"({"databases":{"b":1,"a":[2]}})",
         "databases: expected an array, got {\"a\":[2],\"b\":1}"},
        {R"({"databases":[{"name":7}]})", "databases[0].name: expected a string, got 7"},
        {R"({"faults":{"allocFailAt":0}})", "faults.allocFailAt: calls are counted from 1"},
        {R"({"snapshots":{"instance":{"streamFile":"/tmp/stream"}}})",
         "snapshots.instance.streamFile: expected a file relative to the instance directory"},
        {R"([])", "expected an object, got []"},
        {R"({"clock":"1900-02-29 10:00:00"})",
         "clock: not a valid date and time: \"1900-02-29 10:00:00\""},
        {R"({"clock":"2026-12-06T20:05:39"})",
         "clock: expected \"YYYY-MM-DD HH:MM:SS\", got \"2026-12-06T20:05:39\""},
        // A duplicate key counts before a wrong value wherever they stand.
        {R"({"maxPoolId":-1,"databases":[{},{"pools":[{"id":1},{"id":2,"id":3}]}]})",
         "databases[1].pools[1]: duplicate key \"id\""},
        {R"({"state":"started","state":"stopped"})", "duplicate key \"state\""},
        {R"({"x":{"a":1,"a":2}})", "x: duplicate key \"a\""},
        // Too deep nesting counts first, at the innermost key or else bracket.
        {arrays(100000), "line 1, column 65" + deep},
        {repeat("[", 100000), "line 1, column 65" + deep},
        {"[\"[\\\"{\",\n" + arrays(64) + "]", "line 2, column 64" + deep},
        {repeat(R"({"a":)", 100) + "1" + repeat("}", 100), "a" + repeat(".a", 63) + deep},
        {R"({"pools":[{"x":)" + arrays(62) + "}]}", "pools[0].x" + deep},
        {R"({"pools":[{"x":)" + arrays(61) + "}]}", R"(pools[0]: unknown key "x")"},
        {arrays(64), "expected an object, got " + repeat("[", 37) + "..."},
    };
    for (const auto& [json, error] : cases)
        EXPECT_EQ(errorOf(json), error) << json.substr(0, 100);
}

// A syntax error anywhere counts before every other mistake.
TEST(InstanceJsonTest, SyntaxErrorsGiveLineAndColumn) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\n  \"state\": \"started\",\n  \"pools\": [ 1, ]\n}", "line 3, column 17: "},
        {"", "line 1, column 1: "},
        {"{\"a\": 1}\n\n  x", "line 3, column 3: "},
        {std::string("{}\0", 3), "line 1, column 3: "},
        {"{\"state\":\"a\xFF\"}", "line 1, column 12: "},
        {"{\"maxPoolId\":1e400,", "line 1, column 14: "},
    };
    for (const auto& [json, where] : cases)
        EXPECT_EQ(errorOf(json).substr(0, where.size() + 14), where + "syntax error: ");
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
