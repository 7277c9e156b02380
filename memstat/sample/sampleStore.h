// A whole sample held in memory, for a writer that needs all of it before
// it writes: the HTML report lays the sample out as one picture. Pools are
// kept in one array and names once each, so that an instance of 100,000
// applications costs one record per pool and no allocation per owner.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sample/sink.h"

namespace memstat {

struct StoredPool {
    uint32_t id = 0;
    uint32_t bufferPool = 0;  // a name's index, or kNoName
    Sizes sizes;
};

struct StoredOwner {
    Scope scope = Scope::Instance;
    uint32_t database = 0;  // a name's index, or kNoName
    uint32_t number = 0;    // an application's handle or a section's number
    size_t firstPool = 0;
    uint32_t poolCount = 0;
    Sizes totals;
};

class SampleStore : public SampleSink {
  public:
    static constexpr uint32_t kNoName = UINT32_MAX;

    void beginSample(const SampleTime& time) override;
    void beginScope(Scope) override {}
    void owner(const Owner& owner) override;
    void endScope(Scope) override {}
    void endSample() override {}

    const SampleTime& time() const { return time_; }
    const std::vector<StoredOwner>& owners() const { return owners_; }
    const std::vector<StoredPool>& pools() const { return pools_; }
    std::span<const StoredPool> poolsOf(const StoredOwner& owner) const {
        return std::span(pools_).subspan(owner.firstPool, owner.poolCount);
    }
    // The owner of a pool of the sample, by the pool's index.
    const StoredOwner& ownerOf(size_t pool) const;
    // The names of databases and buffer pools, by index.
    const std::string& name(uint32_t index) const { return names_[index]; }
    size_t nameCount() const { return names_.size(); }

  private:
    uint32_t intern(const std::string& name);

    SampleTime time_;
    std::vector<StoredOwner> owners_;
    std::vector<StoredPool> pools_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, uint32_t> index_;
};

// How a report names an owner ("application 17 of SAMPLE") and a pool (its
// name, or its id where the engine has none, and its buffer pool).
std::string ownerName(const SampleStore& sample, const StoredOwner& owner);
class PoolNames;
std::string poolLabel(const SampleStore& sample, PoolNames& names, const StoredPool& pool);

}  // namespace memstat
