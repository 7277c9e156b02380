// The pools of an instance as one read of instance.json met them, kept in a
// few bytes each, so that a snapshot can be encoded again without reading
// the file. A pool is its sizes as variable length numbers (sizes are mostly
// multiples of a power of two, so the trailing zero bits are counted rather
// than stored) and its buffer pool's name as an index: every name is kept
// once. Which values each pool has, and its id, come from the section's
// shape, kept once for all the sections alike (every application of an
// instance has much the same pools). Memory comes in blocks of a fixed
// size, so that a large instance is never copied to grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/instanceReader.h"

namespace standin {

class CompactPools {
  public:
    // Hands the pools to `sink` with the calls that the read made, in the
    // same order and with the same batches and sections, and then the end of
    // the document.
    void replay(InstanceSink& sink) const;
    // The same for the lists whose sections a stream of `kind` shows alone
    // (the others are passed over without being read), for a sink that
    // needs no more.
    void replay(InstanceSink& sink, SnapshotKind kind) const;

    // The bytes held, blocks and names.
    size_t memoryBytes() const;

  private:
    friend class CompactRecorder;
    // Where a list's first record is.
    struct Place {
        size_t block = 0;
        size_t offset = 0;
    };
    // A run of pools' flags and ids, in shapeBytes_.
    struct Shape {
        uint32_t offset = 0;
        uint32_t pools = 0;
    };
    class RecordReader;
    void replayFrom(Place place, InstanceSink& sink, bool oneList) const;
    void readPools(RecordReader& in, uint64_t shape, std::vector<PoolRead>& pools) const;

    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t blockBytes_ = 0;
    std::vector<size_t> used_;  // the bytes written in each block
    std::string shapeBytes_;
    std::vector<Shape> shapes_;
    // The lists in the order the file has them, each with its place.
    std::vector<std::pair<PoolList, Place>> lists_;
    std::deque<std::string> names_;  // stable: the recorder's index points into it
};

// Keeps what a read hands on as CompactPools.
class CompactRecorder : public InstanceSink {
  public:
    static constexpr size_t kBlockBytes = size_t{1} << 20;
    // Blocks of at least 128 bytes; a test takes small ones, so that
    // records meet the end of a block often.
    explicit CompactRecorder(size_t blockBytes = kBlockBytes);

    void instancePools(std::span<const PoolRead> pools) override;
    void section(PoolList list, const SectionRead& section) override;
    void endList(PoolList list) override;
    void endDocument() override;

    // The pools kept so far; the recorder is empty afterwards.
    CompactPools take();

  private:
    uint8_t* room();
    void closeBlock();
    void noteList(PoolList list);
    uint32_t shapeIndex(std::span<const PoolRead> pools);
    void putPools(std::span<const PoolRead> pools);
    uint32_t nameIndex(std::string_view name);

    size_t blockBytes_;
    CompactPools pools_;
    std::unordered_map<std::string_view, uint32_t> index_;
    std::unordered_map<std::string, uint32_t> shapeIndex_;
    std::string shape_;  // the one being looked up
    uint8_t* at_ = nullptr;
    uint8_t* end_ = nullptr;
};

}  // namespace standin
