// The engine's names of the pools are asked for once per pool id, not once
// per pool: this test binary stands between the writers and the engine's
// name service and counts the calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "cli/formats.h"
#include "engine/vrxsys.h"
#include "recordingSink.h"

namespace {

// Counts of calls that reached the engine's name and description services through the two
// functions below. The test reads only their growth, so calls made earlier in the same binary do
// not matter.
int gNameCalls = 0;
int gDescriptionCalls = 0;

template <typename Service>
Service engineService(const char* name) {
    // RTLD_NEXT finds the next definition of `name` after this binary in the lookup order. That is
    // the engine's own function, which the extern "C" definitions below hide. The result is cast
    // to the requested function pointer type.
    return reinterpret_cast<Service>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Because the test binary defines this symbol, calls meant for the engine land here. Each call is
// counted, then passed on with its result unchanged.
extern "C" const char* sqloGetMemPoolName(uint32_t poolId) {
    static const auto engine = engineService<const char* (*)(uint32_t)>("sqloGetMemPoolName");
    ++gNameCalls;
    return engine(poolId);
}

extern "C" const char* sqloGetMemPoolDescription(uint32_t poolId) {
    static const auto engine =
        engineService<const char* (*)(uint32_t)>("sqloGetMemPoolDescription");
    ++gDescriptionCalls;
    return engine(poolId);
}

namespace memstat::test {
namespace {

// 1000 pools alternate between ids 2 and 13, and 100 owners across four formats give 400,000 pool
// rows. There are still only two distinct ids, so the one shared PoolNames must ask the engine
// twice for names and twice for descriptions in total.
TEST(PoolNames, TheEngineIsAskedOncePerPoolIdByEveryFormat) {
    const int namesBefore = gNameCalls, descriptionsBefore = gDescriptionCalls;
    PoolNames names;
    FILE* devNull = std::fopen("/dev/null", "w");
    ASSERT_NE(devNull, nullptr);
    // Output goes to /dev/null; only the counted calls matter.
    TextOut out(fileno(devNull));
    std::vector<std::pair<uint32_t, Size>> pools;
    for (int i = 0; i < 1000; ++i)
        pools.emplace_back(i % 2 == 0 ? 2 : 13, i);
    for (Format format : {Format::Table, Format::Json, Format::Jsonl, Format::Csv}) {
        const auto writer = makeWriter({.format = format}, out, names);
        writer->beginSample({});
        writer->beginScope(Scope::Application);
        for (uint32_t handle = 0; handle < 100; ++handle)
            writer->owner(makeOwner(Scope::Application, handle, pools));
        writer->endScope(Scope::Application);
        writer->endSample();
    }
    EXPECT_TRUE(out.flush());
    std::fclose(devNull);
    EXPECT_EQ(gNameCalls - namesBefore, 2);
    EXPECT_EQ(gDescriptionCalls - descriptionsBefore, 2);
    // This checks that the counting function hands back the engine's result rather than a value of
    // its own.
    EXPECT_EQ(names.of(13).name, "queryh") << "the engine's own name, through the counter";
}

}  // namespace
}  // namespace memstat::test
