// The compact sample store: every size comes back as it went in, whether
// it packs into 32 bits or is kept whole, and every pool and owner comes
// back with its id, buffer pool and place, also when the blocks of a
// sample before are filled again.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "recordingSink.h"
#include "sample/packedSize.h"
#include "sample/sampleStore.h"

namespace memstat::test {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(SizePacker, GivesBackEverySizeAndKeepsWholeOnlyWhatDoesNotPack) {
    struct Case {
        Size size;
        bool wide;  // kept whole beside the packed sizes
    };
    const Case cases[] = {
        {std::nullopt, false},
        {0, false},
        {1, false},
        {-1, false},
        {(int64_t{1} << 24) - 1, false},  // the largest mantissa
        {int64_t{1} << 24, false},        // a power of two packs at any shift
        {(int64_t{1} << 24) + 1, true},   // odd and too long
        {-(int64_t{1} << 24), false},     // the least mantissa
        {-(int64_t{1} << 24) - 1, true},
        {int64_t{0x1FFFFFF} << 30, true},  // 25 bits of magnitude
        {int64_t{0xFFFFFF} << 39, false},  // 24 bits, shifted to the top
        {int64_t{1} << 62, false},
        {kMax, true},
        {kMin, false},  // -1 shifted by 63
        {kMin + 1, true},
        {4'390'912, false},  // 67 << 16
        {123'456'789'012, true},
    };
    SizePacker packer;
    std::vector<PackedSize> packed;
    size_t wide = 0;
    for (const Case& c : cases) {
        packed.push_back(packer.pack(c.size));
        wide += c.wide ? 1 : 0;
        EXPECT_EQ(packer.wideCount(), wide) << c.size.value_or(-42);
    }
    // Decoded after all were packed: a wide size keeps its own place.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(packer.unpack(packed[i]), cases[i].size) << i;
}

TEST(SizePacker, GivesBackRandomSizesOfEveryShiftAndSign) {
    std::mt19937_64 random(11);
    SizePacker packer;
    std::vector<std::pair<int64_t, PackedSize>> sizes;
    for (int shift = 0; shift < 64; ++shift) {
        for (int i = 0; i < 200; ++i) {
            // Mantissas of every length, from one bit to all of them.
            const uint64_t bits = random() >> (random() % 64);
            const auto size = static_cast<int64_t>(bits << shift);
            sizes.emplace_back(size, packer.pack(size));
        }
    }
    for (const auto& [size, packed] : sizes)
        ASSERT_EQ(packer.unpack(packed), size);
}

Owner withBufferPools(Owner owner, std::vector<std::optional<std::string>> bufferPools) {
    for (size_t i = 0; i < bufferPools.size(); ++i)
        owner.pools[i].bufferPool = bufferPools[i];
    return owner;
}

TEST(SampleStore, GivesBackEachOwnerAndPoolWhereItWasAlsoInReusedBlocks) {
    std::vector<Owner> owners{
        makeOwner(Scope::Instance, 0, {{10, 400}, {300, kMax}}, ""),
        withBufferPools(makeOwner(Scope::Database, 0, {{3, 5}, {3, 6}, {20, kMin}}, "SALES"),
                        {"IBMDEFAULTBP", "USERBP1", std::nullopt}),
        makeOwner(Scope::Application, 7, {}, "SALES"),  // no pools: shares its start
        makeOwner(Scope::Application, 8, {{254, 1}, {255, std::nullopt}}, "STOCK"),
        makeOwner(Scope::Private, 2, {{11, -3}}, "")};
    owners[3].pools[0].sizes.maximum = 7;
    owners[3].pools[0].sizes.highWater = int64_t{3} << 40;
    // Many owners, so that the pools fill more than one block.
    for (uint32_t handle = 100; handle < 7000; ++handle)
        owners.push_back(makeOwner(Scope::Application, handle,
                                   {{2, handle * 3}, {1, -int64_t{handle}}, {17, handle}},
                                   handle % 2 ? "SALES" : "STOCK"));

    SampleStore store;
    // A larger sample before, whose blocks the second one fills again.
    std::vector<Owner> before = owners;
    before.insert(before.end(), owners.begin() + 5, owners.end());
    for (const auto* sample : {&before, &owners}) {
        store.beginSample({});
        for (const Owner& owner : *sample)
            store.owner(owner);
        store.endSample();
    }

    ASSERT_EQ(store.ownerCount(), owners.size());
    size_t pools = 0;
    for (uint32_t i = 0; i < owners.size(); ++i) {
        const Owner& owner = owners[i];
        const StoredOwner stored = store.owner(i);
        EXPECT_EQ(stored.scope, owner.scope) << i;
        EXPECT_EQ(stored.number, owner.number) << i;
        EXPECT_EQ(stored.firstPool, pools) << i;
        ASSERT_EQ(stored.poolCount, owner.pools.size()) << i;
        if (stored.database != SampleStore::kNoName)
            EXPECT_EQ(store.name(stored.database), owner.database) << i;
        else
            EXPECT_TRUE(owner.scope == Scope::Instance || owner.scope == Scope::Private) << i;
        const Sizes totals = store.totals(stored);
        const Sizes expected = owner.totals();
        EXPECT_EQ(totals.current, expected.current) << i;
        EXPECT_EQ(totals.maximum, expected.maximum) << i;
        EXPECT_EQ(totals.highWater, expected.highWater) << i;
        for (const Pool& pool : owner.pools) {
            const StoredPool back = store.pool(pools);
            EXPECT_EQ(back.id, pool.id) << pools;
            EXPECT_EQ(back.sizes.current, pool.sizes.current) << pools;
            EXPECT_EQ(back.sizes.maximum, pool.sizes.maximum) << pools;
            EXPECT_EQ(back.sizes.highWater, pool.sizes.highWater) << pools;
            if (pool.bufferPool)
                EXPECT_EQ(store.name(back.bufferPool), *pool.bufferPool) << pools;
            else
                EXPECT_EQ(back.bufferPool, SampleStore::kNoName) << pools;
            // The owner with no pools of its own is never a pool's owner.
            EXPECT_EQ(store.ownerOf(pools), i == 2 ? 3u : i) << pools;
            ++pools;
        }
    }
    EXPECT_EQ(store.poolCount(), pools);
}

}  // namespace
}  // namespace memstat::test
