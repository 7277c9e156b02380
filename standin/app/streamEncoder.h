// Encoding an instance into the snapshot monitor's data stream while
// instance.json is read, straight into the caller's buffer.
#pragma once

#include <cstdint>
#include <string>

#include "common/streamSizes.h"

namespace standin {

// Writes the stream of one object type into `out` from the pools it is
// handed (a replay of the kept read, or a read of the text), never past
// `capacity` bytes. The stream is whole when size() is at most the
// capacity; the parts of a larger one that fit are written, the rest only
// counted. The sizes of the other streams are the StreamSizer's to add up.
class StreamWriter final : public InstanceSink {
  public:
    StreamWriter(StreamScope scope, char* out, uint64_t capacity);
    void instancePools(std::span<const PoolRead> pools) override;
    void section(PoolList list, const SectionRead& section) override;
    void endList(PoolList list) override;
    void endDocument() override;

    uint64_t size() const { return at_; }

  private:
    void put(const void* bytes, uint64_t n);
    template <typename Put>
    void writeSection(Put& put, PoolList list, const SectionRead& section) const;

    StreamScope scope_;
    char* out_;
    uint64_t capacity_;
    uint64_t at_;
    // Private memory sections that come before the applications in the
    // file; the stream has them after the applications.
    std::string heldBack_;
    bool applicationsDone_ = false;
};

}  // namespace standin
