// The pool cursor over hand-built regions, each in a heap block of exactly
// its size so that the sanitizers see any read past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/mtrkPoolCursor.h"
#include "monitor/mtrkStream.h"
#include "streamBuilder.h"

using mtrktest::StreamBuilder;

namespace {

std::string pools(std::initializer_list<uint32_t> ids) {
    StreamBuilder b;
    for (uint32_t id : ids)
        b.pool(id, 1024);
    return b.str();
}

// A pool element with its sizes but no id.
std::string withoutId() {
    return StreamBuilder().open(40).u64(687, 5).close().str();
}

struct Walked {
    int32_t opened = -1;
    std::vector<uint32_t> ids;
    int32_t last = -1;
};

// The whole walk of a region that opens with a section number, as a
// section's data do (a find-next walk passes over the element it starts on).
Walked walk(const std::string& body, uint32_t maxPoolId) {
    const std::string bytes = StreamBuilder().u32(302, 7).str() + body;
    const std::vector<char> block(bytes.begin(), bytes.end());
    const char* end = block.data() + block.size();
    Walked walked;
    MtrkPoolCursor cursor;
    walked.opened =
        mtrkOpenPoolCursor(&cursor, block.data(), static_cast<uint32_t>(block.size()), maxPoolId);
    MtrkPool pool{};
    while ((walked.last = mtrkNextKnownPool(&cursor, &pool)) == 0 && walked.ids.size() < 100) {
        walked.ids.push_back(pool.id);
        EXPECT_GT(pool.data, block.data());
        EXPECT_LE(pool.data + pool.length, end);
        uint32_t id = 0;
        EXPECT_EQ(mtrkGetPoolId(pool.data, pool.length, &id), 0);
        EXPECT_EQ(id, pool.id) << "the data handed out are the pool's own";
    }
    EXPECT_EQ(mtrkNextKnownPool(&cursor, &pool), MTRK_POOL_END) << "a walk once over stays over";
    return walked;
}

TEST(PoolCursor, HandsOutKnownPoolsLeavesOutUnknownOnesAndTellsDamage) {
    struct Case {
        const char* name;
        std::string body;
        uint32_t maxPoolId;
        int32_t opened;
        std::vector<uint32_t> ids;
        int32_t last;
    };
    constexpr int32_t kEnd = MTRK_POOL_END;
    constexpr int32_t kDamaged = MTRK_POOL_DAMAGED;
    const std::string shortId =
        StreamBuilder().open(40).raw(3, 686, 3, "abc").u64(687, 5).close().str();
    const std::string headerOnly = StreamBuilder().raw(1, 40, 8, "12345678").str();
    const std::string nested = mtrktest::wrapElement(13, pools({4, 60})) + pools({5});
    const Case cases[] = {
        {"no pool element", StreamBuilder().u32(686, 3).str(), 52, 1, {}, kEnd},
        {"known pools in stream order", pools({3, 1, 2}), 52, 0, {3, 1, 2}, kEnd},
        {"the maximum is known, one more not", pools({52, 53, 52}), 52, 0, {52, 52}, kEnd},
        {"a maximum of 0 knows pool 0", pools({1, 0}), 0, 0, {0}, kEnd},
        {"unknown first, between and last", pools({60, 2, 70, 71, 3, 80}), 52, 0, {2, 3}, kEnd},
        // The region holds pools, so no "no pools" notice, yet none is shown.
        {"only unknown pools", pools({60, 61}), 52, 0, {}, kEnd},
        {"no id ends the walk", pools({1}) + withoutId() + pools({2}), 52, 0, {1}, kDamaged},
        {"damage after an unknown pool", pools({60}) + withoutId(), 52, 0, {}, kDamaged},
        {"damage first", withoutId() + pools({1}), 52, 0, {}, kDamaged},
        {"an id of three bytes is none", shortId, 52, 0, {}, kDamaged},
        {"no more data than a header", headerOnly, 52, 0, {}, kDamaged},
        {"pools of nested sections, depth first", nested, 52, 0, {4, 5}, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked walked = walk(c.body, c.maxPoolId);
        EXPECT_EQ(walked.opened, c.opened);
        EXPECT_EQ(walked.ids, c.ids);
        EXPECT_EQ(walked.last, c.last);
    }
}

}  // namespace
