/*
 * Adds up the byte sizes of the monitor's stream elements from the pools and sections as they are
 * read. Each element costs kHeader plus its data. StreamSizer keeps two totals per object type,
 * one with the internal pools hidden and one with them shown, and starts both with one header.
 * Each section adds its own header, its fields and its visible pools, and counts towards its list.
 */
#include "common/streamSizes.h"

#include "common/poolTable.h"
#include "vrxapp.h"

namespace standin {

bool visible(const PoolRead& pool, bool showInternalPools) {
    return showInternalPools || !poolIsInternal(pool.id);
}

uint64_t poolDataSize(const PoolRead& pool) {
    // Bools add as 0 or 1. A pool with current and maximum but no buffer pool gives kHeader+4 +
    // 2*(kHeader+8) = 3*kHeader+20, and poolsSize adds one more kHeader for the pool's element.
    return kHeader + 4 + (kHeader + 8) * (pool.hasCurrent + pool.hasMaximum + pool.hasHighWater) +
           (pool.hasBufferPool ? kHeader + pool.bufferPool.size() : 0);
}

uint64_t poolsSize(std::span<const PoolRead> pools, bool showInternalPools) {
    uint64_t size = 0;
    for (const PoolRead& pool : pools) {
        if (visible(pool, showInternalPools))
            size += kHeader + poolDataSize(pool);
    }
    return size;
}

// The section's data before its pools.
uint64_t sectionFieldsSize(PoolList list, const SectionRead& section) {
    switch (list) {
        case PoolList::Databases:
            return kHeader + section.name.size();
        case PoolList::Applications:
            return kHeader + 4 + kHeader + section.name.size();
        // Private memory sections have only the 4-byte element, with no name.
        default:
            return kHeader + 4;
    }
}

SnapshotKind kindOf(PoolList list) {
    switch (list) {
        case PoolList::Instance:
            return SnapshotKind::Instance;
        case PoolList::Databases:
            return SnapshotKind::Database;
        // Private memory sections land in the Application stream.
        default:
            return SnapshotKind::Application;
    }
}

StreamSizer::StreamSizer() {
    for (auto& kind : sizes_.bytes) {
        kind[0] = kHeader;
        kind[1] = kHeader;
    }
}

void StreamSizer::instancePools(std::span<const PoolRead> pools) {
    auto& bytes = sizes_.bytes[static_cast<int>(SnapshotKind::Instance)];
    bytes[0] += poolsSize(pools, false);
    bytes[1] += poolsSize(pools, true);
}

void StreamSizer::section(PoolList list, const SectionRead& section) {
    auto& bytes = sizes_.bytes[static_cast<int>(kindOf(list))];
    // Index 0 is the stream that hides the internal pools, and index 1 the one that shows them.
    uint64_t fields = kHeader + sectionFieldsSize(list, section);
    bytes[0] += fields + poolsSize(section.pools, false);
    bytes[1] += fields + poolsSize(section.pools, true);
    switch (list) {
        case PoolList::Databases:
            ++sizes_.databases;
            break;
        case PoolList::Applications:
            ++sizes_.applications;
            break;
        // The private memory list, the only other list whose sections are passed here.
        default:
            ++sizes_.privateSections;
            break;
    }
}

}  // namespace standin
