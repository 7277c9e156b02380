// The sample as the HTML report keeps it. The page draws one size (the sort
// key) of every pool and shows the rest of a pool, or an owner's three
// totals, only for the few that it names: its tiles, of which there are at
// most kMaxTiles, and the rows of its two tables. So the report keeps per
// pool only its key size, packed, and per owner its place; the details of
// the pools and owners that can be named are kept apart, in heaps of the
// largest. A pool can be named only where its value reaches the least area,
// and then so does every ancestor's (each sums it), so the named pools are
// among the kMaxTiles largest; only an owner whose total falls below one of
// its pools (a negative size, or sums that wrap) breaks that, and its pools
// are all kept in full.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sample/blockArray.h"
#include "sample/filters.h"
#include "sample/packedSize.h"
#include "sample/sampleStore.h"
#include "sample/sink.h"

namespace memstat {

class ReportSample : public SampleSink {
  public:
    static constexpr uint32_t kNoName = SampleStore::kNoName;

    // `detailed`: how many of the largest pools and owners are kept in full,
    // as many as the page may show tiles; `rows`: the tables' rows.
    ReportSample(SortKey key, size_t detailed, size_t rows)
        : key_(key), detailed_(detailed), rows_(rows) {}

    void beginSample(const SampleTime& time) override;
    void beginScope(Scope) override {}
    void owner(const Owner& owner) override;
    void endScope(Scope) override {}
    void endSample() override;

    SortKey key() const { return key_; }
    const SampleTime& time() const { return time_; }

    size_t ownerCount() const { return owners_.size(); }
    StoredOwner owner(size_t index) const;
    // The owner's total of the key size, as Owner::totals gives it.
    Size keyTotal(const StoredOwner& owner) const;
    // An owner's three totals, for one of the largest owners only.
    const Sizes& totals(uint32_t owner) const;
    // The totals of all owners.
    const Sizes& all() const { return all_; }

    size_t poolCount() const { return keySizes_.size(); }
    Size poolSize(size_t pool) const { return packer_.unpack(keySizes_[pool]); }
    // A pool in full, for one that the page can name only.
    const StoredPool& pool(uint32_t pool) const;
    uint32_t ownerOf(size_t pool) const;

    // The tables' rows, largest first by the key: applications and pools.
    std::span<const uint32_t> largestApplications() const { return largestApplications_; }
    std::span<const uint32_t> largestPools() const { return largestPools_; }

    const std::string& name(uint32_t index) const { return names_[index]; }
    size_t nameCount() const { return names_.size(); }

  private:
    // One of the largest by `rank`, with what is kept of it in full.
    template <typename Rank, typename Detail>
    struct Ranked {
        Rank rank;
        uint32_t index;
        Detail detail;
    };
    using DrawnPool = Ranked<double, StoredPool>;
    using DrawnOwner = Ranked<double, Sizes>;
    using TablePool = Ranked<Size, StoredPool>;
    using TableOwner = Ranked<Size, Sizes>;

    StoredPool detail(const Pool& pool);

    const SortKey key_;
    const size_t detailed_, rows_;
    SampleTime time_;
    OwnerRecords owners_;
    BlockArray<PackedSize> keySizes_;
    SizePacker packer_;
    Sizes all_;
    NameTable names_;

    // While the sample comes: the largest by drawn size (as the map draws
    // them), and by the key size as the tables rank them (a size before none).
    std::vector<DrawnPool> drawnPools_;
    std::vector<DrawnOwner> drawnOwners_;
    std::vector<TablePool> tablePools_;
    std::vector<TableOwner> tableApplications_;
    std::vector<std::pair<uint32_t, StoredPool>> inFull_;  // the pools of irregular owners

    // Once it is all there: the details by index.
    std::vector<std::pair<uint32_t, StoredPool>> pools_;
    std::vector<std::pair<uint32_t, Sizes>> ownerTotals_;
    std::vector<uint32_t> largestApplications_, largestPools_;
};

}  // namespace memstat
