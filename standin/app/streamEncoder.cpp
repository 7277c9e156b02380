/*
 * Encodes a snapshot stream into a caller's buffer while counting its full length. The stream is
 * nested elements, each a header of size, type and id followed by its data. Records arrive through
 * the InstanceSink calls: instancePools and section drop what is not of the scope's kind,
 * writePools drops pools that visible() rejects, and every byte goes through put. Private memory
 * sections that arrive before the applications list ends are held back and appended after it.
 * endDocument writes the enclosing stream header last, at offset zero.
 */
#include "app/streamEncoder.h"

#include <bit>
#include <cstring>

#include "common/poolTable.h"
#include "vrxapp.h"

namespace standin {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the data stream is little-endian and written in place");

// Writes the size, type and id at byte offsets 0, 4 and 6; a size above 32 bits keeps only its low
// 32 bits.
char* header(char* at, uint16_t type, uint16_t id, uint64_t size) {
    auto size32 = static_cast<uint32_t>(size);
    std::memcpy(at, &size32, 4);
    std::memcpy(at + 4, &type, 2);
    std::memcpy(at + 6, &id, 2);
    return at + kHeader;
}

template <typename T>
char* value(char* at, uint16_t type, uint16_t id, T v) {
    at = header(at, type, id, sizeof v);
    std::memcpy(at, &v, sizeof v);
    return at + sizeof v;
}

// A pool's element up to its buffer pool name, which follows separately.
template <typename Put>
void writePool(Put& put, const PoolRead& pool) {
    // Room for the pool header, the id, up to three 64-bit values and the name's header. The name
    // has no bound, so it is put separately after these bytes, while poolDataSize must already
    // count it.
    char bytes[kHeader + (kHeader + 4) + 3 * (kHeader + 8) + kHeader];
    char* at = header(bytes, MON_TYPE_HEADER, MON_POOL, poolDataSize(pool));
    at = value(at, MON_TYPE_U32, MON_POOL_ID, pool.id);
    if (pool.hasCurrent)
        at = value(at, MON_TYPE_U64, MON_POOL_CURRENT, pool.current);
    if (pool.hasMaximum)
        at = value(at, MON_TYPE_U64, MON_POOL_MAXIMUM, pool.maximum);
    if (pool.hasHighWater)
        at = value(at, MON_TYPE_U64, MON_POOL_HIGH_WATER, pool.highWater);
    if (pool.hasBufferPool)
        at = header(at, MON_TYPE_STRING, MON_BUFFER_POOL_NAME, pool.bufferPool.size());
    put(bytes, static_cast<uint64_t>(at - bytes));
    if (pool.hasBufferPool)
        put(pool.bufferPool.data(), pool.bufferPool.size());
}

template <typename Put>
void writePools(Put& put, std::span<const PoolRead> pools, bool showInternalPools) {
    for (const PoolRead& pool : pools) {
        if (visible(pool, showInternalPools))
            writePool(put, pool);
    }
}

}  // namespace

// The enclosing element's header is written last, when its size is known.
StreamWriter::StreamWriter(StreamScope scope, char* out, uint64_t capacity)
    : scope_(scope), out_(out), capacity_(capacity), at_(kHeader) {}

// Copies a piece only when all of it fits, but always advances at_, so size() is the full length
// even for a short buffer. Example: with capacity 100 and at_ 96, an 8-byte piece is skipped and
// at_ becomes 104. Every later piece then fails at_ <= capacity_, so no data is written after a
// gap. That first test also keeps capacity_ - at_ from wrapping.
void StreamWriter::put(const void* bytes, uint64_t n) {
    if (at_ <= capacity_ && n <= capacity_ - at_ && n != 0)
        std::memcpy(out_ + at_, bytes, n);
    at_ += n;
}

template <typename Put>
void StreamWriter::writeSection(Put& put, PoolList list, const SectionRead& section) const {
    bool all = scope_.showInternalPools;
    // The element's size counts only the pools that writePools below will emit.
    uint64_t size = sectionFieldsSize(list, section) + poolsSize(section.pools, all);
    char bytes[3 * kHeader + 4];
    char* at = bytes;
    switch (list) {
        case PoolList::Databases:
            at = header(at, MON_TYPE_HEADER, MON_DATABASE, size);
            at = header(at, MON_TYPE_STRING, MON_DATABASE_NAME, section.name.size());
            put(bytes, static_cast<uint64_t>(at - bytes));
            put(section.name.data(), section.name.size());
            break;
        case PoolList::Applications:
            at = header(at, MON_TYPE_HEADER, MON_APPLICATION, size);
            at = value(at, MON_TYPE_U32, MON_APPLICATION_NUMBER, section.number);
            at = header(at, MON_TYPE_STRING, MON_DATABASE_NAME, section.name.size());
            put(bytes, static_cast<uint64_t>(at - bytes));
            put(section.name.data(), section.name.size());
            break;
        default:
            at = header(at, MON_TYPE_HEADER, MON_PRIVATE_MEMORY, size);
            at = value(at, MON_TYPE_U32, MON_PRIVATE_MEMORY_NUMBER, section.number);
            put(bytes, static_cast<uint64_t>(at - bytes));
            break;
    }
    writePools(put, section.pools, all);
}

void StreamWriter::instancePools(std::span<const PoolRead> pools) {
    if (scope_.kind != SnapshotKind::Instance)
        return;
    auto direct = [this](const void* bytes, uint64_t n) { put(bytes, n); };
    writePools(direct, pools, scope_.showInternalPools);
}

void StreamWriter::section(PoolList list, const SectionRead& section) {
    if (kindOf(list) != scope_.kind)
        return;
    // Held-back bytes reach put, and so at_, only when endList or endDocument flushes them.
    if (list == PoolList::PrivateMemory && !applicationsDone_) {
        auto holdBack = [this](const void* bytes, uint64_t n) {
            heldBack_.append(static_cast<const char*>(bytes), n);
        };
        writeSection(holdBack, list, section);
        return;
    }
    auto direct = [this](const void* bytes, uint64_t n) { put(bytes, n); };
    writeSection(direct, list, section);
}

void StreamWriter::endList(PoolList list) {
    if (list != PoolList::Applications)
        return;
    applicationsDone_ = true;
    put(heldBack_.data(), heldBack_.size());
    heldBack_.clear();
}

void StreamWriter::endDocument() {
    // Flushes sections still held back when no applications list ended. The header's size is only
    // known now, and it is skipped when the buffer cannot hold even the header.
    put(heldBack_.data(), heldBack_.size());
    heldBack_.clear();
    if (capacity_ >= kHeader) {
        header(out_, MON_TYPE_HEADER, MON_STREAM, at_ - kHeader);
    }
}

}  // namespace standin
