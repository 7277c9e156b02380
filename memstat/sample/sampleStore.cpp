#include "sample/sampleStore.h"

#include <algorithm>

#include "sample/poolNames.h"

namespace memstat {

void SampleStore::beginSample(const SampleTime& time) {
    time_ = time;
    owners_.clear();
    pools_.clear();
    names_.clear();
    index_.clear();
}

void SampleStore::owner(const Owner& owner) {
    StoredOwner& stored = owners_.emplace_back();
    stored.scope = owner.scope;
    const bool hasDatabase = owner.scope == Scope::Database || owner.scope == Scope::Application;
    stored.database = hasDatabase ? intern(owner.database) : kNoName;
    stored.number = owner.number;
    stored.firstPool = pools_.size();
    stored.poolCount = static_cast<uint32_t>(owner.pools.size());
    stored.totals = owner.totals();
    for (const Pool& pool : owner.pools)
        pools_.push_back(
            {pool.id, pool.bufferPool ? intern(*pool.bufferPool) : kNoName, pool.sizes});
}

const StoredOwner& SampleStore::ownerOf(size_t pool) const {
    // The last owner whose pools start at or before it; an owner without
    // pools shares its start with the next owner.
    const auto after = std::ranges::upper_bound(owners_, pool, {}, &StoredOwner::firstPool);
    return *(after - 1);
}

uint32_t SampleStore::intern(const std::string& name) {
    const auto [at, added] = index_.try_emplace(name, static_cast<uint32_t>(names_.size()));
    if (added)
        names_.push_back(name);
    return at->second;
}

std::string ownerName(const SampleStore& sample, const StoredOwner& owner) {
    switch (owner.scope) {
        case Scope::Instance:
            return "instance";
        case Scope::Database:
            return "database " + sample.name(owner.database);
        case Scope::Application:
            return "application " + std::to_string(owner.number) + " of " +
                   sample.name(owner.database);
        case Scope::Private:
            return "private section " + std::to_string(owner.number);
    }
    return {};
}

std::string poolLabel(const SampleStore& sample, PoolNames& names, const StoredPool& pool) {
    std::string label = names.of(pool.id).name;
    if (label.empty())
        label = "pool " + std::to_string(pool.id);
    if (pool.bufferPool != SampleStore::kNoName)
        label += " " + sample.name(pool.bufferPool);
    return label;
}

}  // namespace memstat
