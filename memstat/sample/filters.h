// Filters between the collector and a writer: the N largest owners of each
// scope (--top) and the changes since the previous sample (--delta).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "sample/sink.h"

namespace memstat {

enum class SortKey { Current, Maximum, HighWater };

// The size that `key` chooses; null where the engine did not give it.
constexpr const Size& sizeOf(const Sizes& sizes, SortKey key) {
    return key == SortKey::Current   ? sizes.current
           : key == SortKey::Maximum ? sizes.maximum
                                     : sizes.highWater;
}

// The size that `key` chooses as an amount to draw (an area, a point of a
// line): 0 where the engine gave none, or a negative one.
constexpr double drawnSize(const Sizes& sizes, SortKey key) {
    const Size& size = sizeOf(sizes, key);
    return size && *size > 0 ? static_cast<double>(*size) : 0;
}

// Keeps the N largest databases, applications and private sections by their
// total of the chosen size, in a heap of N: O(n log N), one pass, N owners
// held. The instance passes through. Each scope's owners come out at its
// end, largest first; equal totals keep the stream's order.
class TopFilter : public SinkFilter {
  public:
    TopFilter(SampleSink& next, size_t count, SortKey key)
        : SinkFilter(next), count_(count), key_(key) {}
    void beginScope(Scope scope) override;
    void owner(const Owner& owner) override;
    void endScope(Scope scope) override;

  private:
    struct Entry {
        int64_t total;  // a missing total ranks below every size
        bool present;
        size_t order;
        Owner owner;
    };
    static bool larger(const Entry& a, const Entry& b);

    const size_t count_;
    const SortKey key_;
    std::vector<Entry> heap_;  // the smallest kept owner on top
    size_t seen_ = 0;
};

// From the second sample on, marks each owner and pool as the same, new or
// gone against the previous sample, with the pools' changes. Gone owners come
// at the end of their scope, gone pools at the end of their owner, with the
// sizes they had. A pool is known by its id, its buffer pool and how many
// pools of that kind came before it in its owner.
class DeltaFilter : public SinkFilter {
  public:
    explicit DeltaFilter(SampleSink& next) : SinkFilter(next) {}
    void beginSample(const SampleTime& time) override;
    void owner(const Owner& owner) override;
    void endScope(Scope scope) override;
    void endSample() override;

  private:
    struct Held {
        Owner owner;
        size_t sample = 0;  // the last sample that showed it
    };
    static std::string keyOf(const Owner& owner);

    std::unordered_map<std::string, Held> held_;
    std::vector<std::string> order_[4];      // the previous sample's owners, by scope
    std::vector<std::string> nextOrder_[4];  // this sample's
    size_t sample_ = 0;
    Owner marked_;
};

}  // namespace memstat
