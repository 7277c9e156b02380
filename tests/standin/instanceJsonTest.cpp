// The reader of instance.json: numbers, mistakes worded with their place,
// nesting refused before it can hurt, large files, every key's value in its
// own field. What each key does is tested through the service that it shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/compactPools.h"
#include "common/instance.h"
#include "common/instanceReader.h"
#include "common/poolTable.h"
#include "testInstance.h"

namespace {

using standin::Instance;

// Parses the text and expects success, so each caller can chain straight to one field; on failure
// the message carries both the text and the reader's error.
Instance parsed(const std::string& json) {
    Instance instance;
    std::string error;
    EXPECT_TRUE(standin::parseInstance(json, instance, error)) << json << "\n" << error;
    return instance;
}

// The error of the text, the same read from a file, less its "instance.json: ".
std::string errorOf(const std::string& json) {
    // The static TempInstance is made once and shared by every call, and each call overwrites its
    // instance.json with the new text.
    static mtrktest::TempInstance instance(false);
    Instance unused;
    std::string error, fromFile;
    // The same text goes through both readers: parsed from memory here, then loaded from the
    // directory below.
    EXPECT_FALSE(standin::parseInstance(json, unused, error)) << json;
    instance.writeJson(json);
    EXPECT_FALSE(standin::loadInstance(instance.dir(), unused, fromFile));
    // Both readers must word a mistake byte for byte alike, or this fails.
    EXPECT_EQ(fromFile, error);
    // rfind with a start of 0 matches only at the front, so this checks for the prefix.
    EXPECT_EQ(error.rfind("instance.json: ", 0), 0u) << error;
    // Fifteen is the length of "instance.json: ", so "instance.json: pools[0]: x" returns
    // "pools[0]: x"; the min keeps substr in range if the error is shorter.
    return error.substr(std::min<size_t>(15, error.size()));
}

std::string repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// `levels` arrays inside each other, for example arrays(3) gives "[[[]]]".
std::string arrays(size_t levels) {
    return repeat("[", levels) + repeat("]", levels);
}

// Numbers that only the engine's services show, and text as it means.
TEST(InstanceJsonTest, NumbersKeepTheirWidthAndTextItsMeaning) {
    // A negative decimal at the very bottom of the signed 32-bit range is taken as it is.
    EXPECT_EQ(parsed(R"({"faults":{"registryRead":-2147483648}})").faults.registryRead, INT32_MIN);
    // A hex string is taken as a bit pattern of the field's width, so all 32 bits set read back as
    // -1 in a signed field.
    EXPECT_EQ(parsed(R"({"faults":{"registryRead":"0xFFFFFFFF"}})").faults.registryRead, -1);
    // The same at 16 bits: 0xFFFF fills the field and reads back as -1.
    EXPECT_EQ(parsed(R"({"krcb":{"partition":"0xFFFF"}})").krcb.partition, -1);
    EXPECT_EQ(parsed(R"({"krcb":{"defaultPartition":-32768}})").krcb.defaultPartition, INT16_MIN);
    // The top of the unsigned 32-bit range as a plain decimal.
    EXPECT_EQ(parsed(R"({"maxPoolId":4294967295})").maxPoolId, UINT32_MAX);
    // All 64 bits set, given as hex, reach UINT64_MAX without passing through a signed type.
    EXPECT_EQ(parsed(R"({"faults":{"maxAllocBytes":"0xFFFFFFFFFFFFFFFF"}})").faults.maxAllocBytes,
              UINT64_MAX);
    // A pool given both an id and a name keeps its explicit id.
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
    // Each case is checked through errorOf, so the file reader is held to the same wording.
    for (const auto& [json, error] : cases) {
        const std::string got = errorOf(json);
        // For a syntax error, only the part up to "error: " is fixed; what follows is the parser's
        // own text, so only that prefix is compared.
        EXPECT_EQ(error.ends_with("error: ") ? got.substr(0, error.size()) : got, error)
            << json.substr(0, 100);
    }
}

// A take's delay is bounded, so that a slip of the keyboard cannot hang a
// client for hours; the bound itself is allowed.
TEST(InstanceJsonTest, TakeDelayIsBounded) {
    // Exactly 600000 passes. The array is indexed by the SnapshotKind value cast to int.
    EXPECT_EQ(parsed(R"({"snapshots":{"application":{"takeDelayMs":600000}}})")
                  .snapshots[static_cast<int>(standin::SnapshotKind::Application)]
                  .takeDelayMs,
              600000u);
    // One millisecond past the bound is refused, and the error names the bound.
    EXPECT_EQ(errorOf(R"({"snapshots":{"database":{"takeDelayMs":600001}}})"),
              "snapshots.database.takeDelayMs: at most 600000 milliseconds");
    // A negative value fails the unsigned 32-bit range check first, and the error quotes the
    // number as written.
    EXPECT_EQ(errorOf(R"({"snapshots":{"instance":{"takeDelayMs":-1}}})"),
              "snapshots.instance.takeDelayMs: -1 is out of range for an unsigned 32-bit number");
}

// Values that straddle the buffers of a large file read as they are written, and a
// file that cannot be read is named.
TEST(InstanceJsonTest, ReadsLargeFilesAsTheirTextAndNamesUnreadableOnes) {
    // 700 pools and 5000 applications of 8 pools each make a text long enough that numbers and
    // names cross a read buffer's end many times.
    std::string json = R"({"pools":[{"id":0})";
    for (int p = 1; p < 700; ++p)
        json += R"(,{"id":)" + std::to_string(p) + "}";
    json += R"(],"applications":[)";
    // int64_t keeps a * 1000003 from overflowing; at a = 4948 it is 4948014844, past 32 bits.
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
    // Samples applications 0, 1237, 2474, 3711 and 4948, the last with a current value above 32
    // bits.
    for (size_t a = 0; a < 5000; a += 1237) {
        const standin::Application& app = loaded.applications[a];
        EXPECT_EQ(app.number, a);
        ASSERT_EQ(app.pools.size(), 8u);
        EXPECT_EQ(app.pools[7].current, static_cast<int64_t>(a * 1000003 + 7));
        EXPECT_EQ(app.pools[7].bufferPool, "BP" + std::to_string(a));
    }
    // With the file gone, the error names it with the system's text for the failed open.
    std::filesystem::remove(instance.dir() / "instance.json");
    EXPECT_FALSE(standin::loadInstance(instance.dir(), loaded, error));
    EXPECT_EQ(error, "instance.json cannot be opened: No such file or directory");
    // A directory in the file's place is refused before any read.
    std::filesystem::create_directory(instance.dir() / "instance.json");
    EXPECT_FALSE(standin::loadInstance(instance.dir(), loaded, error));
    EXPECT_EQ(error, "instance.json is not a regular file");
}

// What a read returns, one "field=value" line each: the settings by their
// fields' names, then the pools and sections in the order the sink gets them.
class Flattened final : public standin::InstanceSink {
  public:
    // Each event as one "field=value" line, in the order it arrived.
    std::vector<std::string> lines;

    // The counter is a member, so numbering runs on across more than one call of instancePools.
    void instancePools(std::span<const standin::PoolRead> pools) override {
        for (const standin::PoolRead& pool : pools)
            addPool("pools[" + std::to_string(instancePools_++) + "]", pool);
    }
    // Each list numbers its own sections, with one counter per PoolList value.
    void section(standin::PoolList list, const standin::SectionRead& section) override {
        const std::string at =
            listName(list) + "[" + std::to_string(sections_[index(list)]++) + "]";
        add(at + ".number", section.number);
        add(at + ".name", std::string(section.name));
        for (size_t i = 0; i < section.pools.size(); ++i)
            addPool(at + ".pools[" + std::to_string(i) + "]", section.pools[i]);
    }
    // An "end" line per list lets the comparison check where each list stops.
    void endList(standin::PoolList list) override { lines.push_back("end " + listName(list)); }
    void endDocument() override { lines.emplace_back("end"); }

    // Called after the read returns, to add the settings it stored into the Instance next to the
    // streamed lines.
    void addSettings(const Instance& settings) {
        // A missing clock is printed as a default-constructed Clock.
        const standin::Clock clock = settings.clock.value_or(standin::Clock{});
        add("clock", std::to_string(clock.year) + "-" + std::to_string(clock.month) + "-" +
                         std::to_string(clock.day) + " " + std::to_string(clock.hour) + ":" +
                         std::to_string(clock.minute) + ":" + std::to_string(clock.second));
        add("traceFlags", settings.traceFlags);
        add("maxPoolId", settings.maxPoolId);
        add("krcb.multiPartition", settings.krcb.multiPartition);
        add("krcb.partition", settings.krcb.partition);
        add("krcb.defaultPartition", settings.krcb.defaultPartition);
        // The state is printed as its enum's integer value.
        add("state", static_cast<int>(settings.state));
        // One block of eight lines per snapshot kind, numbered by index.
        for (size_t k = 0; k < std::size(settings.snapshots); ++k) {
            const standin::SnapshotAnswer& answer = settings.snapshots[k];
            const std::string at = "snapshots[" + std::to_string(k) + "].";
            add(at + "sizeRc", answer.sizeRc);
            add(at + "sizeSqlcode", answer.sizeSqlcode);
            add(at + "takeRc", answer.takeRc);
            add(at + "takeSqlcode", answer.takeSqlcode);
            add(at + "estimate", answer.estimate);
            add(at + "tooSmall", answer.tooSmall);
            add(at + "streamFile", answer.streamFile);
            add(at + "takeDelayMs", answer.takeDelayMs);
        }
        const standin::Faults& faults = settings.faults;
        add("faults.initApplicationEnvironment", faults.initApplicationEnvironment);
        add("faults.getDateTime", faults.getDateTime);
        add("faults.registryRead", faults.registryRead);
        add("faults.registryWrite", faults.registryWrite);
        add("faults.sqlaintp", faults.sqlaintp);
        // Each entry of messageFail gets its own line, so a lost or extra entry shows.
        for (size_t i = 0; i < faults.messageFail.size(); ++i)
            add("faults.messageFail[" + std::to_string(i) + "]", faults.messageFail[i]);
        add("faults.allocFailAt", faults.allocFailAt);
        add("faults.maxAllocBytes", faults.maxAllocBytes);
    }

  private:
    // The enum value is used as an index into both kNames and sections_.
    static size_t index(standin::PoolList list) { return static_cast<size_t>(list); }
    static std::string listName(standin::PoolList list) {
        // The four names must stand in the order of PoolList's values, since index() picks them by
        // position.
        static const char* const kNames[] = {"pools", "databases", "applications", "privateMemory"};
        return kNames[index(list)];
    }

    void add(const std::string& field, const std::string& value) {
        lines.push_back(field + "=" + value);
    }
    // An empty optional prints "absent"; a present one prints its value through the other
    // overloads.
    template <typename T>
    void add(const std::string& field, const std::optional<T>& value) {
        if (!value)
            add(field, std::string("absent"));
        else
            add(field, *value);
    }
    // Types convertible to std::string, such as string_view or const char*, go through
    // std::string; numbers go through std::to_string.
    template <typename T>
    void add(const std::string& field, T value) {
        if constexpr (std::is_convertible_v<T, std::string>)
            add(field, std::string(value));
        else
            add(field, std::to_string(value));
    }
    // Each has* flag chooses between the value and "absent", so a missing value is told apart from
    // a zero.
    void addPool(const std::string& at, const standin::PoolRead& pool) {
        add(at + ".id", pool.id);
        add(at + ".current", pool.hasCurrent ? std::to_string(pool.current) : "absent");
        add(at + ".maximum", pool.hasMaximum ? std::to_string(pool.maximum) : "absent");
        add(at + ".highWater", pool.hasHighWater ? std::to_string(pool.highWater) : "absent");
        add(at + ".bufferPool", pool.hasBufferPool ? std::string(pool.bufferPool) : "absent");
    }

    size_t instancePools_ = 0;
    // One counter per list, four in all, matching kNames.
    size_t sections_[4] = {};
};

// An object of `members` ("key":value each), in the order given or shuffled.
std::string object(std::vector<std::string> members, std::mt19937* shuffle) {
    if (shuffle != nullptr)
        std::shuffle(members.begin(), members.end(), *shuffle);
    std::string out = "{";
    for (const std::string& member : members)
        out += (out.size() > 1 ? "," : "") + member;
    return out + "}";
}

// A snapshot answer whose every number is told apart by `base`.
std::string answer(int base, std::mt19937* shuffle) {
    // Each value is base plus an offset. For base 200, sizeRc is -201, streamFile is stream207.bin
    // and takeDelayMs is 208, so each of the three answers has values of its own.
    const auto n = [&](int offset) { return std::to_string(base + offset); };
    return object({R"("sizeRc":-)" + n(1), R"("sizeSqlcode":-)" + n(2), R"("takeRc":-)" + n(3),
                   R"("takeSqlcode":-)" + n(4), R"("estimate":)" + n(5), R"("tooSmall":)" + n(6),
                   R"("streamFile":"stream)" + n(7) + R"(.bin")", R"("takeDelayMs":)" + n(8)},
                  shuffle);
}

// Every key of the schema once, each with a value that no other key of its
// type has, so that a value landing in another field shows.
std::string everyKey(std::mt19937* shuffle) {
    // Wraps a pool list's text as the "pools" member.
    const auto pools = [&](const std::string& pool) { return R"("pools":[)" + pool + "]"; };
    // The second instance pool gives only a name, so its id must come from the name. Database,
    // application and private sections each get one pool that sets a different size key.
    return object(
        {R"("clock":"2031-04-17 13:52:08")", R"("traceFlags":4660)", R"("maxPoolId":777)",
         R"("krcb":)" +
             object({R"("multiPartition":3)", R"("partition":5)", R"("defaultPartition":-6)"},
                    shuffle),
         R"("state":"stopped")",
         pools(object({R"("id":34)", R"("name":"fcmbp")", R"("current":1001)", R"("maximum":1002)",
                       R"("highWater":1003)", R"("bufferPool":"IBMDEFAULTBP")"},
                      shuffle) +
               R"(,{"name":"apph"})"),
         R"("databases":[)" +
             object({R"("name":"SAMPLE")", pools(R"({"id":2,"current":2001})")}, shuffle) + "]",
         R"("applications":[)" +
             object(
                 {R"("number":41)", R"("database":"APPDB")", pools(R"({"id":3,"maximum":3002})")},
                 shuffle) +
             "]",
         R"("privateMemory":[)" +
             object({R"("number":52)", pools(R"({"id":4,"highWater":4003})")}, shuffle) + "]",
         R"("snapshots":)" + object({R"("instance":)" + answer(100, shuffle),
                                     R"("database":)" + answer(200, shuffle),
                                     R"("application":)" + answer(300, shuffle)},
                                    shuffle),
         R"("faults":)" +
             object({R"("initApplicationEnvironment":-901)", R"("getDateTime":-902)",
                     R"("registryRead":-903)", R"("registryWrite":-904)", R"("sqlaintp":-905)",
                     R"("messageFail":[7,8,9])", R"("allocFailAt":906)", R"("maxAllocBytes":907)"},
                    shuffle)},
        shuffle);
}

// Every key's value lands in its own field, whatever the order of the keys.
TEST(InstanceJsonTest, EveryKeyLandsInItsOwnField) {
    // The "apph" pool is given by name only, so its id is looked up the same way; value() throws
    // if the name is unknown.
    const std::string apph = std::to_string(standin::poolIdByName("apph").value());
    const std::vector<std::string> pools = {"pools[0].id=34",
                                            "pools[0].current=1001",
                                            "pools[0].maximum=1002",
                                            "pools[0].highWater=1003",
                                            "pools[0].bufferPool=IBMDEFAULTBP",
                                            "pools[1].id=" + apph,
                                            "pools[1].current=absent",
                                            "pools[1].maximum=absent",
                                            "pools[1].highWater=absent",
                                            "pools[1].bufferPool=absent",
                                            "end pools"};
    // The database sets no number, so it shows 0. An application's name line carries its
    // "database" value. The private section has no name, so its name prints empty.
    const std::vector<std::string> sections = {"databases[0].number=0",
                                               "databases[0].name=SAMPLE",
                                               "databases[0].pools[0].id=2",
                                               "databases[0].pools[0].current=2001",
                                               "databases[0].pools[0].maximum=absent",
                                               "databases[0].pools[0].highWater=absent",
                                               "databases[0].pools[0].bufferPool=absent",
                                               "end databases",
                                               "applications[0].number=41",
                                               "applications[0].name=APPDB",
                                               "applications[0].pools[0].id=3",
                                               "applications[0].pools[0].current=absent",
                                               "applications[0].pools[0].maximum=3002",
                                               "applications[0].pools[0].highWater=absent",
                                               "applications[0].pools[0].bufferPool=absent",
                                               "end applications",
                                               "privateMemory[0].number=52",
                                               "privateMemory[0].name=",
                                               "privateMemory[0].pools[0].id=4",
                                               "privateMemory[0].pools[0].current=absent",
                                               "privateMemory[0].pools[0].maximum=absent",
                                               "privateMemory[0].pools[0].highWater=4003",
                                               "privateMemory[0].pools[0].bufferPool=absent",
                                               "end privateMemory",
                                               "end"};
    // The clock fields are printed as plain numbers, so "04" and "08" become 4 and 8.
    std::vector<std::string> settings = {
        "clock=2031-4-17 13:52:8",
        "traceFlags=4660",
        "maxPoolId=777",
        "krcb.multiPartition=3",
        "krcb.partition=5",
        "krcb.defaultPartition=-6",
        "state=" + std::to_string(static_cast<int>(standin::State::Stopped))};
    // The bases 100, 200 and 300 map through base / 100 - 1 to indexes 0, 1 and 2, for the
    // instance, database and application answers.
    for (int base : {100, 200, 300}) {
        const std::string at = "snapshots[" + std::to_string(base / 100 - 1) + "].";
        const auto n = [&](int offset) { return std::to_string(base + offset); };
        settings.insert(
            settings.end(),
            {at + "sizeRc=-" + n(1), at + "sizeSqlcode=-" + n(2), at + "takeRc=-" + n(3),
             at + "takeSqlcode=-" + n(4), at + "estimate=" + n(5), at + "tooSmall=" + n(6),
             at + "streamFile=stream" + n(7) + ".bin", at + "takeDelayMs=" + n(8)});
    }
    settings.insert(
        settings.end(),
        {"faults.initApplicationEnvironment=-901", "faults.getDateTime=-902",
         "faults.registryRead=-903", "faults.registryWrite=-904", "faults.sqlaintp=-905",
         "faults.messageFail[0]=7", "faults.messageFail[1]=8", "faults.messageFail[2]=9",
         "faults.allocFailAt=906", "faults.maxAllocBytes=907"});
    std::vector<std::string> expected = pools;
    expected.insert(expected.end(), sections.begin(), sections.end());
    expected.insert(expected.end(), settings.begin(), settings.end());
    // Sorted because the shuffled runs deliver lines in another order.
    std::sort(expected.begin(), expected.end());

    // A fixed seed makes every run shuffle alike.
    std::mt19937 shuffle(20260417);
    // The text is written once in order and twice shuffled. The second shuffle continues from the
    // generator's state after the first.
    for (std::mt19937* order : {static_cast<std::mt19937*>(nullptr), &shuffle, &shuffle}) {
        const std::string json = everyKey(order);
        Instance read;
        Flattened got;
        std::string error;
        // The settings land in `read`, while the pool lists stream into `got`.
        ASSERT_TRUE(standin::readInstanceText(json, read, got, error)) << json << "\n" << error;
        got.addSettings(read);
        // The lists come in the file's order, which the shuffle changes.
        std::sort(got.lines.begin(), got.lines.end());
        EXPECT_EQ(got.lines, expected) << json;
    }
}

// Hands every event to two sinks: what the read gives, and what it keeps.
class Both final : public standin::InstanceSink {
  public:
    // Holds references only, so both sinks must outlive this object; each event reaches a_ before
    // b_.
    Both(standin::InstanceSink& a, standin::InstanceSink& b) : a_(a), b_(b) {}
    void instancePools(std::span<const standin::PoolRead> pools) override {
        a_.instancePools(pools);
        b_.instancePools(pools);
    }
    void section(standin::PoolList list, const standin::SectionRead& section) override {
        a_.section(list, section);
        b_.section(list, section);
    }
    void endList(standin::PoolList list) override {
        a_.endList(list);
        b_.endList(list);
    }
    void endDocument() override {
        a_.endDocument();
        b_.endDocument();
    }

  private:
    standin::InstanceSink& a_;
    standin::InstanceSink& b_;
};

// The kept pools replay exactly what the read handed on, in its order: every
// size from the least to the greatest 64-bit value, absent values, buffer
// pool names alike and apart, private sections before the applications, and
// lists long enough to fill many blocks.
TEST(CompactPools, ReplayWhatTheReadHandedOn) {
    // A fixed seed keeps the random sizes the same from run to run.
    std::mt19937_64 random(20261209);
    // Edge values: zero, small values of either sign, a page, the signed 64-bit limits written as
    // hex, all bits set, and a top-quarter bit.
    std::vector<std::string> sizes = {"0",
                                      "1",
                                      "-1",
                                      "2",
                                      "-2",
                                      "4096",
                                      "-4096",
                                      "\"0x7FFFFFFFFFFFFFFF\"",
                                      "\"0x8000000000000000\"",
                                      "\"0xFFFFFFFFFFFFFFFF\"",
                                      "\"0x4000000000000000\"",
                                      "1099511627776",
                                      "1234567"};
    for (int i = 0; i < 2000; ++i) {
        // Shifting right by 0 to 63 bits spreads the values over every bit length rather than
        // crowding them near 64 bits.
        uint64_t bits = random() >> (random() % 64);
        sizes.push_back("\"0x" + [&] {
            char hex[17];
            // At most 16 uppercase hex digits plus the NUL fit the 17 bytes.
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(bits));
            return std::string(hex);
        }() + "\"");
    }
    size_t next = 0;
    // The shape's bits 0 to 2 choose current, maximum and highWater, and bit 3 chooses bufferPool.
    // For example, shape 13 (binary 1101) gives current, highWater and a buffer pool. Sizes are
    // taken in turn through `next`, so the text fixes each value.
    auto pool = [&](uint32_t id, int shape) {
        std::string text = "{\"id\":" + std::to_string(id);
        const char* keys[] = {"current", "maximum", "highWater"};
        for (int k = 0; k < 3; ++k) {
            if ((shape >> k & 1) != 0)
                text += std::string(",\"") + keys[k] + "\":" + sizes[next++ % sizes.size()];
        }
        if ((shape & 8) != 0)
            text += ",\"bufferPool\":\"BP" + std::to_string(id % 3) + "\"";
        return text + "}";
    };
    // Ids cycle through 1 to 90, and the shape follows the position, so all 16 combinations of
    // keys come up.
    auto pools = [&](int count, int first) {
        std::string text = "[";
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + pool(static_cast<uint32_t>(1 + (first + i) % 90), first + i);
        return text + "]";
    };
    // privateMemory comes before pools in the text. A database named with a non-ASCII letter has
    // an empty pool list.
    std::string json = "{\"privateMemory\":[{\"number\":3,\"pools\":" + pools(5, 0) +
                       "}],\"pools\":" + pools(700, 1) + ",\"databases\":[{\"name\":\"SAMPLE\"," +
                       "\"pools\":" + pools(40, 2) + "},{\"name\":\"ÜBER\",\"pools\":[]}]," +
                       "\"applications\":[";
    // 12000 applications with 0 to 8 pools each, alternating between the two databases.
    for (int a = 0; a < 12000; ++a) {
        json += std::string(a ? "," : "") + "{\"number\":" + std::to_string(a) +
                ",\"database\":\"" + (a % 2 ? "SAMPLE" : "ÜBER") +
                "\",\"pools\":" + pools(a % 9, a) + "}";
    }
    json += "]}";

    Instance settings;
    Flattened read, replayed;
    // Small blocks, so that records meet a block's end thousands of times.
    standin::CompactRecorder recorder(300);
    // Every event reaches the Flattened sink first, then the recorder, so both see the same
    // stream.
    Both both(read, recorder);
    std::string error;
    ASSERT_TRUE(standin::readInstanceText(json, settings, both, error)) << error;
    // take() hands over what was recorded; replay then rebuilds the events into a fresh sink.
    standin::CompactPools kept = recorder.take();
    kept.replay(replayed);
    // Guards against a vacuous comparison: the text must have produced over 100000 lines.
    ASSERT_GT(read.lines.size(), 100000u);
    EXPECT_EQ(replayed.lines, read.lines);
    // A stream of one object type reads back its own lists alone, in the
    // file's order, and then the end.
    using standin::SnapshotKind;
    const SnapshotKind kinds[] = {SnapshotKind::Instance, SnapshotKind::Database,
                                  SnapshotKind::Application};
    // Per kind, the line prefixes its replay keeps: instance pools, databases, or the private
    // sections and the applications.
    const std::vector<std::vector<std::string>> prefixes = {
        {"pools[", "end pools"},
        {"databases[", "end databases"},
        {"privateMemory[", "end privateMemory", "applications[", "end applications"}};
    for (size_t k = 0; k < std::size(kinds); ++k) {
        std::vector<std::string> expected;
        // The expected lines are filtered from the full read in their original order, so the
        // filtered replay must keep that order too.
        for (const std::string& line : read.lines) {
            for (const std::string& prefix : prefixes[k]) {
                if (line.starts_with(prefix)) {
                    expected.push_back(line);
                    break;
                }
            }
        }
        // The filtered replay still ends with the document's "end".
        expected.emplace_back("end");
        Flattened some;
        kept.replay(some, kinds[k]);
        EXPECT_EQ(some.lines, expected) << k;
    }
    // A few bytes a pool, not the size of the stream or of the text.
    standin::CompactRecorder large;
    // The same text was already read without error above, so the result is not checked again.
    standin::readInstanceText(json, settings, large, error);
    // The kept pools must take less memory than half the text's length.
    EXPECT_LT(large.take().memoryBytes(), json.size() / 2);
}

}  // namespace
