#include "common/compactPools.h"

#include "common/streamSizes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace standin {

namespace {

// A block takes records until fewer than kMaxRecord bytes are left; the
// largest record is a pool with all of its values at their longest.
constexpr size_t kMaxRecord = 64;

// A pool's shape is its flags and its id; a record that is no pool begins
// with a tag.
constexpr uint8_t kHasCurrent = 1;
constexpr uint8_t kHasMaximum = 2;
constexpr uint8_t kHasHighWater = 4;
constexpr uint8_t kHasBufferPool = 8;
constexpr uint8_t kTagPools = 0xF0;  // a batch of the instance's own pools
constexpr uint8_t kTagSection = 0xF1;
constexpr uint8_t kTagEndList = 0xF2;
constexpr uint8_t kTagEndDocument = 0xF3;
constexpr uint8_t kTagStop = 0xF5;  // past the last record

uint8_t* putNumber(uint8_t* at, uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<uint8_t>(value) | 0x80;
        value >>= 7;
    }
    *at++ = static_cast<uint8_t>(value);
    return at;
}

template <typename Byte>
uint64_t readNumber(const Byte*& at) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t b = *at++;
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return value;
    }
}

// A size as one byte of sign and trailing zero count (0 for a size of 0),
// then what is left above the lowest bit that is set.
uint8_t* putSize(uint8_t* at, int64_t size) {
    bool negative = size < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(size) : static_cast<uint64_t>(size);
    if (magnitude == 0) {
        *at++ = 0;
        return at;
    }
    int zeros = std::countr_zero(magnitude);
    *at++ = static_cast<uint8_t>(zeros + 1) | (negative ? 0x80 : 0);
    return putNumber(at, magnitude >> zeros >> 1);
}

}  // namespace

// Reads the records back, block after block.
class CompactPools::RecordReader {
  public:
    RecordReader(const CompactPools& pools, size_t block, size_t offset)
        : pools_(pools), block_(block) {
        if (block < pools.blocks_.size()) {
            at_ = pools.blocks_[block].get() + offset;
            end_ = pools.blocks_[block].get() + pools.used_[block];
        }
    }

    // Moves on to the next block where this one's records end; false past
    // the last.
    bool ensure() {
        while (at_ == end_) {
            if (++block_ >= pools_.blocks_.size())
                return false;
            at_ = pools_.blocks_[block_].get();
            end_ = at_ + pools_.used_[block_];
        }
        return true;
    }
    // The first byte of the next record, which is not consumed.
    uint8_t peek() { return ensure() ? *at_ : kTagStop; }
    uint8_t byte() { return *at_++; }
    uint64_t number() { return readNumber(at_); }
    int64_t size() {
        uint8_t head = byte();
        if (head == 0)
            return 0;
        uint64_t magnitude = ((number() << 1) | 1) << ((head & 0x7F) - 1);
        return static_cast<int64_t>((head & 0x80) != 0 ? 0 - magnitude : magnitude);
    }

  private:
    const CompactPools& pools_;
    size_t block_;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

void CompactPools::readPools(RecordReader& in, uint64_t shape, std::vector<PoolRead>& pools) const {
    const Shape& of = shapes_[shape];
    pools.resize(of.pools);
    const auto* ids = reinterpret_cast<const uint8_t*>(shapeBytes_.data()) + of.offset;
    for (PoolRead& pool : pools) {
        uint8_t flags = *ids++;
        pool.id = static_cast<uint32_t>(readNumber(ids));
        pool.hasCurrent = (flags & kHasCurrent) != 0;
        pool.hasMaximum = (flags & kHasMaximum) != 0;
        pool.hasHighWater = (flags & kHasHighWater) != 0;
        pool.hasBufferPool = (flags & kHasBufferPool) != 0;
        if ((flags & (kHasCurrent | kHasMaximum | kHasHighWater | kHasBufferPool)) != 0)
            in.ensure();
        pool.current = pool.hasCurrent ? in.size() : 0;
        pool.maximum = pool.hasMaximum ? in.size() : 0;
        pool.highWater = pool.hasHighWater ? in.size() : 0;
        pool.bufferPool = pool.hasBufferPool ? std::string_view(names_[in.number()]) : "";
    }
}

void CompactPools::replay(InstanceSink& sink) const {
    replayFrom(Place{}, sink, false);
}

void CompactPools::replay(InstanceSink& sink, SnapshotKind kind) const {
    for (const auto& [list, place] : lists_) {
        if (kindOf(list) == kind)
            replayFrom(place, sink, true);
    }
    sink.endDocument();
}

// From `place` to the end, or to the end of the list that begins there.
void CompactPools::replayFrom(Place place, InstanceSink& sink, bool oneList) const {
    RecordReader in(*this, place.block, place.offset);
    std::vector<PoolRead> pools;
    for (;;) {
        switch (in.peek()) {
            case kTagPools:
                in.byte();
                readPools(in, in.number(), pools);
                sink.instancePools(pools);
                break;
            case kTagSection: {
                in.byte();
                auto list = static_cast<PoolList>(in.byte());
                auto number = static_cast<uint32_t>(in.number());
                std::string_view name = names_[in.number()];
                readPools(in, in.number(), pools);
                sink.section(list, SectionRead{number, name, pools});
                break;
            }
            case kTagEndList:
                in.byte();
                sink.endList(static_cast<PoolList>(in.byte()));
                if (oneList)
                    return;
                break;
            case kTagEndDocument:
                in.byte();
                sink.endDocument();
                break;
            default:
                return;
        }
    }
}

size_t CompactPools::memoryBytes() const {
    size_t bytes = blocks_.size() * blockBytes_ + shapeBytes_.capacity() +
                   shapes_.capacity() * sizeof(Shape) + used_.capacity() * sizeof(size_t);
    for (const std::string& name : names_)
        bytes += sizeof name + name.capacity();
    return bytes;
}

CompactRecorder::CompactRecorder(size_t blockBytes)
    : blockBytes_(std::max(blockBytes, 2 * kMaxRecord)) {
    pools_.blockBytes_ = blockBytes_;
}

// The bytes written in the block being filled are noted when it is left.
void CompactRecorder::closeBlock() {
    if (at_ != nullptr)
        pools_.used_.push_back(static_cast<size_t>(at_ - pools_.blocks_.back().get()));
}

uint8_t* CompactRecorder::room() {
    if (end_ - at_ < static_cast<std::ptrdiff_t>(kMaxRecord)) {
        closeBlock();
        // Not cleared: only what is written is ever read, and the pages of a
        // block's unused end are never touched.
        pools_.blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(blockBytes_));
        at_ = pools_.blocks_.back().get();
        end_ = at_ + blockBytes_;
    }
    return at_;
}

// A list's place is that of its first record, taken before the record is
// written (room() may begin a new block for it).
void CompactRecorder::noteList(PoolList list) {
    auto& lists = pools_.lists_;
    if (!lists.empty() && lists.back().first == list)
        return;
    room();
    lists.emplace_back(list,
                       CompactPools::Place{pools_.blocks_.size() - 1,
                                           static_cast<size_t>(at_ - pools_.blocks_.back().get())});
}

uint32_t CompactRecorder::nameIndex(std::string_view name) {
    auto found = index_.find(name);
    if (found != index_.end())
        return found->second;
    auto index = static_cast<uint32_t>(pools_.names_.size());
    pools_.names_.emplace_back(name);
    index_.emplace(pools_.names_.back(), index);
    return index;
}

uint32_t CompactRecorder::shapeIndex(std::span<const PoolRead> pools) {
    shape_.clear();
    for (const PoolRead& pool : pools) {
        uint8_t bytes[1 + 5];
        bytes[0] = static_cast<uint8_t>(
            (pool.hasCurrent ? kHasCurrent : 0) | (pool.hasMaximum ? kHasMaximum : 0) |
            (pool.hasHighWater ? kHasHighWater : 0) | (pool.hasBufferPool ? kHasBufferPool : 0));
        uint8_t* end = putNumber(bytes + 1, pool.id);
        shape_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
    }
    auto [found, added] =
        shapeIndex_.try_emplace(shape_, static_cast<uint32_t>(pools_.shapes_.size()));
    if (added) {
        pools_.shapes_.push_back(CompactPools::Shape{
            static_cast<uint32_t>(pools_.shapeBytes_.size()), static_cast<uint32_t>(pools.size())});
        pools_.shapeBytes_ += shape_;
    }
    return found->second;
}

void CompactRecorder::putPools(std::span<const PoolRead> pools) {
    for (const PoolRead& pool : pools) {
        if (!pool.hasCurrent && !pool.hasMaximum && !pool.hasHighWater && !pool.hasBufferPool)
            continue;
        uint32_t bufferPool = pool.hasBufferPool ? nameIndex(pool.bufferPool) : 0;
        uint8_t* at = room();
        if (pool.hasCurrent)
            at = putSize(at, pool.current);
        if (pool.hasMaximum)
            at = putSize(at, pool.maximum);
        if (pool.hasHighWater)
            at = putSize(at, pool.highWater);
        if (pool.hasBufferPool)
            at = putNumber(at, bufferPool);
        at_ = at;
    }
}

void CompactRecorder::instancePools(std::span<const PoolRead> pools) {
    uint32_t shape = shapeIndex(pools);
    noteList(PoolList::Instance);
    uint8_t* at = room();
    *at++ = kTagPools;
    at_ = putNumber(at, shape);
    putPools(pools);
}

void CompactRecorder::section(PoolList list, const SectionRead& section) {
    uint32_t name = nameIndex(section.name);
    uint32_t shape = shapeIndex(section.pools);
    noteList(list);
    uint8_t* at = room();
    *at++ = kTagSection;
    *at++ = static_cast<uint8_t>(list);
    at = putNumber(at, section.number);
    at = putNumber(at, name);
    at_ = putNumber(at, shape);
    putPools(section.pools);
}

void CompactRecorder::endList(PoolList list) {
    noteList(list);
    uint8_t* at = room();
    *at++ = kTagEndList;
    *at++ = static_cast<uint8_t>(list);
    at_ = at;
}

void CompactRecorder::endDocument() {
    *room() = kTagEndDocument;
    ++at_;
}

CompactPools CompactRecorder::take() {
    closeBlock();
    CompactPools pools = std::move(pools_);
    pools.shapeBytes_.shrink_to_fit();
    pools.shapes_.shrink_to_fit();
    pools_ = CompactPools{};
    pools_.blockBytes_ = blockBytes_;
    index_.clear();
    shapeIndex_.clear();
    at_ = end_ = nullptr;
    return pools;
}

}  // namespace standin
