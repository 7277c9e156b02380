// The sizes of the snapshot monitor's data streams, added up as an instance
// is read: what a size estimate answers, and whether a snapshot has anything
// to report.
#pragma once

#include <cstdint>
#include <span>

#include "common/instance.h"
#include "common/instanceReader.h"
#include "vrxapp.h"

namespace standin {

// Every element: u32 data size, u16 type, u16 identifier, then the data.
// Sizes are added up in 64 bits: an instance may be larger than any stream.
constexpr uint64_t kHeader = MON_HEADER_SIZE;

// Whether a pool is in a stream that shows, or hides, the internal pools.
bool visible(const PoolRead& pool, bool showInternalPools);
// Data sizes, without the element's own header: a pool's, and the
// section's data before its pools.
uint64_t poolDataSize(const PoolRead& pool);
uint64_t sectionFieldsSize(PoolList list, const SectionRead& section);
// The elements of the visible pools, headers included.
uint64_t poolsSize(std::span<const PoolRead> pools, bool showInternalPools);
// The object type whose stream has a list's sections.
SnapshotKind kindOf(PoolList list);

// What one snapshot shows: which object type, and whether the internal
// pools are in it.
struct StreamScope {
    SnapshotKind kind;
    bool showInternalPools;
};

// The exact size of every stream that one instance gives (it may exceed 32
// bits for an instance that no snapshot buffer can hold), and the number of
// sections in each list, which decide whether a snapshot has anything to
// report.
struct StreamSizes {
    uint64_t bytes[3][2] = {};  // [object type][internal pools shown]
    uint64_t databases = 0;
    uint64_t applications = 0;
    uint64_t privateSections = 0;

    uint64_t of(StreamScope scope) const {
        return bytes[static_cast<int>(scope.kind)][scope.showInternalPools ? 1 : 0];
    }
};

// Adds up the sizes of all streams as the instance is read.
class StreamSizer : public InstanceSink {
  public:
    StreamSizer();
    void instancePools(std::span<const PoolRead> pools) override;
    void section(PoolList list, const SectionRead& section) override;

    const StreamSizes& sizes() const { return sizes_; }

  private:
    StreamSizes sizes_;
};

}  // namespace standin
