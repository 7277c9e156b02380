// An array that grows by blocks of a fixed size: it never moves what it
// holds, so growing to a million entries never holds the old and the new
// copy at once, and clear() keeps the blocks for the next sample, whose
// pages are then already there.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace memstat {

template <typename T>
class BlockArray {
  public:
    static constexpr size_t kBlockSize = 16384;

    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void push_back(const T& value) {
        if (size_ == blocks_.size() * kBlockSize)
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
        (*this)[size_++] = value;
    }
    T& operator[](size_t i) { return blocks_[i / kBlockSize][i % kBlockSize]; }
    const T& operator[](size_t i) const { return blocks_[i / kBlockSize][i % kBlockSize]; }
    T& back() { return (*this)[size_ - 1]; }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};

}  // namespace memstat
