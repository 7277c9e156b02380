// What the live view keeps of the sample before the one it shows: no more
// than its change column needs. Each owner's identity and current total, and
// each pool's id, buffer pool and current size; the maximum and high-water
// sizes are gone. It is held while the next snapshot is taken, beside the
// sample being filled, so it is kept in blocks that the next refresh reuses.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "sample/blockArray.h"
#include "sample/packedSize.h"
#include "sample/sampleStore.h"

namespace memstat {

class PreviousSample {
  public:
    // Keeps what the change column needs of `sample`, whose owners' totals
    // are `totals`; forgets what was kept before. The names' indexes stay
    // `sample`'s, which keeps its names from one sample to the next.
    void keep(const SampleStore& sample, const std::vector<Sizes>& totals);
    void clear();

    // The owner that is `owner` of the sample after this one, which is most
    // often the one at `hint`, its index there.
    std::optional<uint32_t> find(const StoredOwner& owner, uint32_t hint) const;
    Size current(uint32_t owner) const { return packer_.unpack(owners_[owner].current); }
    // The first of an owner's pools and how many it has.
    std::pair<uint32_t, uint32_t> pools(uint32_t owner) const;

    uint32_t poolId(uint32_t pool) const;
    uint32_t bufferPool(uint32_t pool) const;  // a name's index, or SampleStore::kNoName
    Size poolCurrent(uint32_t pool) const { return packer_.unpack(currents_[pool]); }

  private:
    struct OwnerRecord {
        uint32_t number;
        uint32_t database;
        uint32_t firstPool;
        PackedSize current;
        Scope scope;
        bool first;  // the first owner of its identity, which find() gives for it
    };
    void sortByIdentity();
    std::tuple<Scope, uint32_t, uint32_t> identity(uint32_t owner) const {
        const OwnerRecord& record = owners_[owner];
        return {record.scope, record.number, record.database};
    }
    static bool same(const OwnerRecord& record, const StoredOwner& owner) {
        return record.scope == owner.scope && record.number == owner.number &&
               record.database == owner.database;
    }

    BlockArray<OwnerRecord> owners_;
    // Owner indexes in the order of (scope, number, database), for owners
    // not where the hint says; empty while the owners come in that order.
    std::vector<uint32_t> byIdentity_;
    BlockArray<PackedSize> currents_;
    PoolIdColumns keys_;
    SizePacker packer_;
};

}  // namespace memstat
