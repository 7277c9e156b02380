// The snapshot monitor refuses malformed requests before it reads or writes
// anything, and writes its streams in one order whatever the file's order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <tuple>

#include "app/snapshotCodes.h"
#include "common/monitorCall.h"
#include "engine/vrxapp.h"
#include "testInstance.h"

namespace {

using Call = standin::MonitorCall;

class SnapshotMonitor : public ::testing::Test {
  protected:
    void SetUp() override { instance.activate(); }
    mtrktest::TempInstance instance;
};

TEST_F(SnapshotMonitor, RefusesMalformedRequests) {
    using namespace standin;
    const int32_t arg = kMonBadArgument;
    const int32_t count = kMonBadObjectCount;
    // The spoiled call, and the size's and the take's answer (0 for the size: not its concern).
    const std::tuple<const char*, void (*)(Call&), int32_t, int32_t> cases[] = {
        {"count 0", [](Call& c) { c.request.objectCount = 0; }, count, count},
        {"count 2", [](Call& c) { c.request.objectCount = 2; }, count, count},
        {"type", [](Call& c) { c.request.objectType = 0x10002; }, kMonBadObjectType,
         kMonBadObjectType},
        {"engine area", [](Call& c) { c.request.engineArea[35] = 1; }, arg, arg},
        {"second word", [](Call& c) { c.request.reserved = 1; }, arg, arg},
        {"stream version", [](Call& c) { c.size.streamVersion = c.take.streamVersion = 6; },
         kMonBadStreamVersion, kMonBadStreamVersion},
        {"partition", [](Call& c) { c.size.partition = c.take.partition = 0; }, arg, arg},
        {"selector", [](Call& c) { c.size.selector = c.take.selector = 1; }, arg, arg},
        {"no request", [](Call& c) { c.size.request = c.take.request = nullptr; }, arg, arg},
        {"no estimate word", [](Call& c) { c.size.estimate = nullptr; }, arg, 0},
        {"flags", [](Call& c) { c.take.flags = 1; }, 0, arg},
    };
    instance.writeJson(R"({"databases": [{"name": "A", "pools": []}]})");
    for (const auto& [name, spoil, sizeRc, takeRc] : cases) {
        SCOPED_TRACE(name);
        Call call(VRX_OBJ_DATABASE);
        spoil(call);
        EXPECT_EQ(call.askSize(), sizeRc);
        std::string buffer(64, '\xA5');
        EXPECT_EQ(call.takeInto(buffer.data(), 64), takeRc);
        EXPECT_TRUE(takeRc == 0 || buffer == std::string(64, '\xA5'));
    }

    Call call(VRX_OBJ_DATABASE);
    EXPECT_EQ(vrxGetSnapshotSize(9050001, &call.size, &call.ca), kMonBadInterfaceVersion);
    EXPECT_EQ(vrxGetSnapshot(0, &call.take, &call.ca), kMonBadInterfaceVersion);
    EXPECT_EQ(vrxGetSnapshotSize(VRX_MONITOR_VERSION, nullptr, &call.ca), kMonBadArgument);
    EXPECT_EQ(vrxGetSnapshotSize(VRX_MONITOR_VERSION, &call.size, nullptr), kMonBadArgument);
    EXPECT_EQ(vrxGetSnapshot(VRX_MONITOR_VERSION, nullptr, &call.ca), kMonBadArgument);
    EXPECT_EQ(call.takeInto(nullptr, 10), kMonBadArgument) << "a null buffer of 10 bytes";

    instance.writeJson(R"({"databases": [{"name": "A", "pools": [{"curent": 1}]}]})");
    EXPECT_EQ(call.askSize(), kMonInstanceUnreadable);
    EXPECT_NE(instance.diagLog().find("snapshot monitor: "), std::string::npos);
}

// How long `call` takes, in milliseconds.
template <typename Call>
double millisecondsOf(Call&& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A take of `objectType` into a buffer large enough: its SQL code.
int32_t takeOnce(uint32_t objectType) {
    Call call(objectType);
    EXPECT_EQ(call.askSize(), 0);
    std::string buffer(call.estimate + 64, '\0');
    EXPECT_EQ(call.takeInto(buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
    return call.ca.sqlcode;
}

constexpr double kDelayMs = 400;
// Whatever else a take costs here stays well below this.
constexpr double kSlack = 300;

// takeDelayMs lengthens the takes of its own kind, refused ones too, and
// nothing else; it is read afresh with each take, so that a test lifts it
// from a client that keeps running.
TEST_F(SnapshotMonitor, TakeDelayLengthensTheTakesOfItsKindUntilLifted) {
    const std::string sections = R"("databases":[{"name":"A","pools":[{"id":3,"current":1}]}],)"
                                 R"("pools":[{"id":10,"current":2}])";
    const std::tuple<const char*, std::string, uint32_t, bool, int32_t> cases[] = {
        {"delayed kind", R"("snapshots":{"database":{"takeDelayMs":400}})", VRX_OBJ_DATABASE, true,
         0},
        {"other kind", R"("snapshots":{"database":{"takeDelayMs":400}})", VRX_OBJ_INSTANCE, false,
         0},
        {"refused take", R"("snapshots":{"instance":{"takeDelayMs":400,"takeSqlcode":-1032}})",
         VRX_OBJ_INSTANCE, true, -1032},
        {"lifted", R"("snapshots":{"database":{}})", VRX_OBJ_DATABASE, false, 0},
    };
    for (const auto& [name, answers, type, delayed, sqlcode] : cases) {
        SCOPED_TRACE(name);
        instance.writeJson("{" + sections + "," + answers + "}");
        Call sizeOnly(type);
        EXPECT_LT(millisecondsOf([&] { EXPECT_EQ(sizeOnly.askSize(), 0); }), kSlack)
            << "the size call is never delayed";
        int32_t answered = 1;
        double took = millisecondsOf([&] { answered = takeOnce(type); });
        EXPECT_EQ(answered, sqlcode);
        if (delayed) {
            EXPECT_GE(took, kDelayMs);
            EXPECT_LT(took, kDelayMs + kSlack);
        } else {
            EXPECT_LT(took, kSlack);
        }
    }
}

std::atomic<int> gAlarms{0};

// Signals that a client handles wake the sleep, which then sleeps on to the
// same deadline: neither cut short nor lengthened by each of them.
TEST_F(SnapshotMonitor, TakeDelayHoldsItsLengthThroughSignals) {
    instance.writeJson(R"({"pools":[{"id":10,"current":2}],)"
                       R"("snapshots":{"instance":{"takeDelayMs":400}}})");
    struct sigaction onAlarm {};
    onAlarm.sa_handler = [](int) { gAlarms.fetch_add(1); };  // no SA_RESTART: each one wakes
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &onAlarm, &before), 0);
    itimerval every20ms{{0, 20000}, {0, 20000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every20ms, nullptr), 0);
    gAlarms = 0;
    double took = millisecondsOf([] { EXPECT_EQ(takeOnce(VRX_OBJ_INSTANCE), 0); });
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_GE(gAlarms.load(), 10) << "the signals came during the take";
    EXPECT_GE(took, kDelayMs);
    EXPECT_LT(took, kDelayMs + kSlack);
}

// The stream of one object type served for `json`, internal pools shown or not.
std::string served(const mtrktest::TempInstance& instance, const std::string& json,
                   uint32_t objectType, bool internal) {
    instance.writeJson(json);
    instance.writeFile("registry", internal ? "VRXMEMTRK=1\n" : "");
    standin::MonitorCall call(objectType);
    EXPECT_EQ(call.askSize(), 0);
    EXPECT_EQ(call.ca.sqlcode, 0);
    std::string bytes(call.estimate + 16, '\xA5');
    EXPECT_EQ(call.takeInto(bytes.data(), call.estimate), 0);
    EXPECT_EQ(call.ca.sqlcode, 0);
    EXPECT_EQ(bytes.substr(call.estimate), std::string(16, '\xA5')) << "written past the buffer";
    return bytes.substr(0, call.estimate);
}

// The stream has each section's fields before its pools and the applications
// before the private memory sections, whatever the order of keys and lists.
TEST(InstanceReaderTest, StreamsDoNotDependOnTheOrderOfKeys) {
    mtrktest::TempInstance instance(false);
    instance.activate();
    const std::string canonical =
        R"({"pools":[{"id":10,"current":1},{"id":19,"current":2}],)"
        R"("databases":[{"name":"A","pools":[{"id":3,"bufferPool":"BP","current":3}]}],)"
        R"("applications":[{"number":1,"database":"A","pools":[{"id":2,"current":4}]}],)"
        R"("privateMemory":[{"number":2,"pools":[{"id":45,"current":5}]}]})";
    const std::string shuffled =
        R"({"privateMemory":[{"pools":[{"current":5,"id":45}],"number":2}],)"
        R"("applications":[{"pools":[{"current":4,"id":2}],"database":"A","number":1}],)"
        R"("databases":[{"pools":[{"current":3,"bufferPool":"BP","id":3}],"name":"A"}],)"
        R"("pools":[{"current":1,"id":10},{"current":2,"id":19}]})";
    for (uint32_t type : {VRX_OBJ_INSTANCE, VRX_OBJ_DATABASE, VRX_OBJ_APPLICATION})
        for (bool internal : {false, true}) {
            std::string expected = served(instance, canonical, type, internal);
            EXPECT_EQ(served(instance, shuffled, type, internal), expected)
                << type << " " << internal;
        }
    // Internal pools (19, 45) are in the stream only when shown.
    EXPECT_LT(served(instance, canonical, VRX_OBJ_INSTANCE, false).size(),
              served(instance, canonical, VRX_OBJ_INSTANCE, true).size());
    EXPECT_LT(served(instance, shuffled, VRX_OBJ_APPLICATION, false).size(),
              served(instance, shuffled, VRX_OBJ_APPLICATION, true).size());
}

}  // namespace
