// The stand-in's snapshot monitor refuses every request that a well-behaved
// client would not make, before it reads or writes anything.
#include <gtest/gtest.h>

#include <string>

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
    struct Case {
        const char* name;
        void (*spoil)(Call&);
        int32_t sizeRc;  // 0: the case concerns the take only
        int32_t takeRc;
    };
    const int32_t arg = kMonBadArgument;
    const int32_t count = kMonBadObjectCount;
    const Case cases[] = {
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
    for (const Case& c : cases) {
        Call call(VRX_OBJ_DATABASE);
        c.spoil(call);
        EXPECT_EQ(vrxGetSnapshotSize(VRX_MONITOR_VERSION, &call.size, &call.ca), c.sizeRc)
            << c.name;
        std::string buffer(64, '\xA5');
        call.take.buffer = buffer.data();
        call.take.bufferSize = 64;
        EXPECT_EQ(vrxGetSnapshot(VRX_MONITOR_VERSION, &call.take, &call.ca), c.takeRc) << c.name;
        if (c.takeRc != 0) {
            EXPECT_EQ(buffer, std::string(64, '\xA5')) << c.name;
        }
    }

    Call call(VRX_OBJ_DATABASE);
    EXPECT_EQ(vrxGetSnapshotSize(9050001, &call.size, &call.ca), kMonBadInterfaceVersion);
    EXPECT_EQ(vrxGetSnapshot(0, &call.take, &call.ca), kMonBadInterfaceVersion);
    EXPECT_EQ(vrxGetSnapshotSize(VRX_MONITOR_VERSION, nullptr, &call.ca), kMonBadArgument);
    EXPECT_EQ(vrxGetSnapshotSize(VRX_MONITOR_VERSION, &call.size, nullptr), kMonBadArgument);
    EXPECT_EQ(vrxGetSnapshot(VRX_MONITOR_VERSION, nullptr, &call.ca), kMonBadArgument);
    call.take.bufferSize = 10;
    EXPECT_EQ(vrxGetSnapshot(VRX_MONITOR_VERSION, &call.take, &call.ca), kMonBadArgument)
        << "a null buffer of 10 bytes";

    instance.writeJson(R"({"databases": [{"name": "A", "pools": [{"curent": 1}]}]})");
    EXPECT_EQ(call.askSize(), kMonInstanceUnreadable);
    EXPECT_NE(instance.diagLog().find("snapshot monitor: "), std::string::npos);
}

}  // namespace
