// A whole sample held in memory, for a writer that needs all of it before
// it writes: the HTML report lays the sample out as one picture, and the
// live view sorts and opens what it shows. It is held while the next
// snapshot is, so it is kept in as few bytes as it can: pools and owners in
// columns of blocks (no allocation per owner, no copy as they grow), three
// packed sizes and a one-byte id per pool, buffer pools and the rare large
// id or size apart, every name once. Owners' totals are summed from their
// pools when asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sample/blockArray.h"
#include "sample/packedSize.h"
#include "sample/sink.h"

namespace memstat {

// A pool of the store, unpacked.
struct StoredPool {
    uint32_t id = 0;
    uint32_t bufferPool = 0;  // a name's index, or SampleStore::kNoName
    Sizes sizes;
};

struct StoredOwner {
    Scope scope = Scope::Instance;
    uint32_t database = 0;  // a name's index, or SampleStore::kNoName
    uint32_t number = 0;    // an application's handle or a section's number
    uint32_t firstPool = 0;
    uint32_t poolCount = 0;
};

// The names of databases and buffer pools of the stores that keep a sample
// whole, each once, by index.
class NameTable {
  public:
    static constexpr uint32_t kNoName = UINT32_MAX;

    uint32_t intern(const std::string& name);
    const std::string& operator[](uint32_t index) const { return names_[index]; }
    size_t size() const { return names_.size(); }
    void clear() {
        names_.clear();
        index_.clear();
    }

  private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, uint32_t> index_;
};

// The ids and buffer pools of a sample's pools, in the order the pools
// came: an id in one byte, the rare larger id and the buffer pools apart.
class PoolIdColumns {
  public:
    void clear();
    // The next pool's; `bufferPool` a name's index or NameTable::kNoName.
    void add(uint32_t id, uint32_t bufferPool);
    uint32_t id(size_t pool) const;
    uint32_t bufferPool(size_t pool) const;

  private:
    static constexpr uint8_t kWideId = UINT8_MAX;
    // The value of a sorted list of (pool, value) for a pool, or `none`.
    static uint32_t lookUp(const std::vector<std::pair<uint32_t, uint32_t>>& list, size_t pool,
                           uint32_t none);

    BlockArray<uint8_t> ids_;                                 // kWideId: in wideIds_
    std::vector<std::pair<uint32_t, uint32_t>> wideIds_;      // pool, id
    std::vector<std::pair<uint32_t, uint32_t>> bufferPools_;  // pool, name
};

// The owners of a sample in order, each by where its pools begin in the
// sample's one list of pools, for the stores that keep a sample whole.
class OwnerRecords {
  public:
    void clear() { records_.clear(); }
    size_t size() const { return records_.size(); }
    // `owner`, whose pools begin at `firstPool`, its database's name kept in
    // `names`.
    void add(const Owner& owner, uint32_t firstPool, NameTable& names);
    // The owner at `index`, whose pools run to the next owner's first, or
    // for the last one to `poolCount`.
    StoredOwner at(size_t index, size_t poolCount) const;
    // The index of the owner of a pool.
    uint32_t ownerOf(size_t pool) const;

  private:
    struct Record {
        uint32_t number;
        uint32_t database;
        uint32_t firstPool;
        Scope scope;
    };
    BlockArray<Record> records_;
};

class SampleStore : public SampleSink {
  public:
    static constexpr uint32_t kNoName = NameTable::kNoName;

    // Forgets the sample before, but keeps its blocks and the names.
    void beginSample(const SampleTime& time) override;
    void beginScope(Scope) override {}
    void owner(const Owner& owner) override;
    void endScope(Scope) override {}
    void endSample() override {}

    const SampleTime& time() const { return time_; }

    size_t ownerCount() const { return owners_.size(); }
    StoredOwner owner(size_t index) const;
    // The sums of an owner's pools' sizes, as Owner::totals gives them.
    Sizes totals(const StoredOwner& owner) const;

    size_t poolCount() const { return sizes_.size(); }
    StoredPool pool(size_t index) const;
    // The index of the owner of a pool.
    uint32_t ownerOf(size_t pool) const;

    // The names of databases and buffer pools, by index; an index stays the
    // same name from one sample to the next.
    const std::string& name(uint32_t index) const { return names_[index]; }
    size_t nameCount() const { return names_.size(); }

  private:
    SampleTime time_;
    OwnerRecords owners_;
    BlockArray<std::array<PackedSize, 3>> sizes_;  // current, maximum, high water
    PoolIdColumns keys_;
    SizePacker packer_;
    NameTable names_;
};

// How a report names an owner ("application 17 of SAMPLE") and a pool (its
// name, or its id where the engine has none, and its buffer pool), with
// the names that `sample` (a SampleStore or the HTML report's sample) has.
class PoolNames;
std::string ownerName(const StoredOwner& owner, std::string_view database);
std::string poolLabel(PoolNames& names, const StoredPool& pool, std::string_view bufferPool);

template <typename Sample>
std::string_view nameIn(const Sample& sample, uint32_t index) {
    return index == SampleStore::kNoName ? std::string_view() : sample.name(index);
}
template <typename Sample>
std::string ownerName(const Sample& sample, const StoredOwner& owner) {
    return ownerName(owner, nameIn(sample, owner.database));
}
template <typename Sample>
std::string poolLabel(const Sample& sample, PoolNames& names, const StoredPool& pool) {
    return poolLabel(names, pool, nameIn(sample, pool.bufferPool));
}

}  // namespace memstat
