/*
 * SampleStore, fed as a sink, lays a sample flat: one record per owner, pointing at its first pool
 * in a single pool sequence. Each pool adds one packed size triple and one id entry at the same
 * index, so a pool index means the same pool in sizes_, keys_ and ownerOf. Names of databases and
 * buffer pools are interned in names_, which beginSample does not clear, so a name's index holds
 * across samples. Readers unpack pools and sum totals on demand, and ownerName and poolLabel turn
 * the stored indices into text.
 */
#include "sample/sampleStore.h"

#include <algorithm>

#include "sample/poolNames.h"

namespace memstat {

void SampleStore::beginSample(const SampleTime& time) {
    time_ = time;
    owners_.clear();
    sizes_.clear();
    keys_.clear();
    // Wide packed sizes index into the packer, so it is emptied together with sizes_.
    packer_.clear();
}

void SampleStore::owner(const Owner& owner) {
    // The owner's first pool is the pool count before its own pools are added.
    owners_.add(owner, static_cast<uint32_t>(sizes_.size()), names_);
    for (const Pool& pool : owner.pools) {
        sizes_.push_back({packer_.pack(pool.sizes.current), packer_.pack(pool.sizes.maximum),
                          packer_.pack(pool.sizes.highWater)});
        keys_.add(pool.id, pool.bufferPool ? names_.intern(*pool.bufferPool) : kNoName);
    }
}

void OwnerRecords::add(const Owner& owner, uint32_t firstPool, NameTable& names) {
    // Instance and private owners store kNoName.
    const bool hasDatabase = owner.scope == Scope::Database || owner.scope == Scope::Application;
    records_.push_back({owner.number,
                        hasDatabase ? names.intern(owner.database) : NameTable::kNoName, firstPool,
                        owner.scope});
}

StoredOwner OwnerRecords::at(size_t index, size_t poolCount) const {
    const Record& record = records_[index];
    // An owner's pool count is the gap to the next owner's start. Starts 0, 4, 4 with 7 pools give
    // counts 4, 0 and 3.
    const uint32_t end = index + 1 < records_.size() ? records_[index + 1].firstPool
                                                     : static_cast<uint32_t>(poolCount);
    return {record.scope, record.database, record.number, record.firstPool, end - record.firstPool};
}

uint32_t OwnerRecords::ownerOf(size_t pool) const {
    // The last owner whose pools start at or before it; an owner without
    // pools shares its start with the next owner.
    size_t low = 0, high = records_.size();
    // The search keeps records_[low].firstPool <= pool. With starts 0, 4, 4, pool 5 ends at owner
    // 2, past the empty owner 1.
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        (records_[middle].firstPool <= pool ? low : high) = middle;
    }
    return static_cast<uint32_t>(low);
}

StoredOwner SampleStore::owner(size_t index) const {
    return owners_.at(index, sizes_.size());
}

Sizes SampleStore::totals(const StoredOwner& owner) const {
    Sizes sum;
    for (uint32_t i = 0; i < owner.poolCount; ++i) {
        const auto& packed = sizes_[owner.firstPool + i];
        addSizes(sum,
                 {packer_.unpack(packed[0]), packer_.unpack(packed[1]), packer_.unpack(packed[2])});
    }
    return sum;
}

StoredPool SampleStore::pool(size_t index) const {
    const auto& packed = sizes_[index];
    return {keys_.id(index),
            keys_.bufferPool(index),
            {packer_.unpack(packed[0]), packer_.unpack(packed[1]), packer_.unpack(packed[2])}};
}

void PoolIdColumns::clear() {
    ids_.clear();
    wideIds_.clear();
    bufferPools_.clear();
}

void PoolIdColumns::add(uint32_t id, uint32_t bufferPool) {
    const auto index = static_cast<uint32_t>(ids_.size());
    // Ids below 255 fit the byte. 255 marks an id kept in wideIds_.
    if (id < kWideId) {
        ids_.push_back(static_cast<uint8_t>(id));
    } else {
        ids_.push_back(kWideId);
        // Entries are pushed in pool order, so the list stays sorted for lookUp's binary search.
        wideIds_.emplace_back(index, id);
    }
    if (bufferPool != NameTable::kNoName)
        bufferPools_.emplace_back(index, bufferPool);
}

uint32_t PoolIdColumns::id(size_t pool) const {
    const uint8_t id = ids_[pool];
    return id == kWideId ? lookUp(wideIds_, pool, 0) : id;
}

uint32_t PoolIdColumns::bufferPool(size_t pool) const {
    return lookUp(bufferPools_, pool, NameTable::kNoName);
}

uint32_t SampleStore::ownerOf(size_t pool) const {
    return owners_.ownerOf(pool);
}

uint32_t PoolIdColumns::lookUp(const std::vector<std::pair<uint32_t, uint32_t>>& list, size_t pool,
                               uint32_t none) {
    // Binary search on the pool index, the pair's first member.
    const auto at = std::ranges::lower_bound(list, pool, {}, &std::pair<uint32_t, uint32_t>::first);
    return at != list.end() && at->first == pool ? at->second : none;
}

uint32_t NameTable::intern(const std::string& name) {
    // One lookup both finds and inserts. A new name takes the next index.
    const auto [at, added] = index_.try_emplace(name, static_cast<uint32_t>(names_.size()));
    if (added)
        names_.push_back(name);
    return at->second;
}

std::string ownerName(const StoredOwner& owner, std::string_view database) {
    switch (owner.scope) {
        case Scope::Instance:
            return "instance";
        case Scope::Database:
            return "database " + std::string(database);
        case Scope::Application:
            return "application " + std::to_string(owner.number) + " of " + std::string(database);
        case Scope::Private:
            return "private section " + std::to_string(owner.number);
    }
    // Reached only by a Scope value outside the enum.
    return {};
}

std::string poolLabel(PoolNames& names, const StoredPool& pool, std::string_view bufferPool) {
    std::string label = names.of(pool.id).name;
    // A pool the engine does not name reads as "pool 42".
    if (label.empty())
        label = "pool " + std::to_string(pool.id);
    if (pool.bufferPool != SampleStore::kNoName) {
        label += ' ';
        label += bufferPool;
    }
    return label;
}

}  // namespace memstat
