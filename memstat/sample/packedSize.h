// A size in 32 bits: the engine's sizes are mostly a modest number times a
// power of two, which fits a 25-bit mantissa and a 6-bit shift; the rare
// size that does not is kept whole in a side table. A sample of a million
// pools then costs 12 bytes per pool for its three sizes, not 48.
#pragma once

#include <cstdint>
#include <vector>

#include "sample/sample.h"

namespace memstat {

using PackedSize = uint32_t;

class SizePacker {
  public:
    PackedSize pack(const Size& size);
    Size unpack(PackedSize packed) const {
        if (packed == kMissing)
            return std::nullopt;
        if ((packed & kWide) != 0)
            return wide_[packed & ~kWide];
        // Bits 6 to 30 are the mantissa with its sign; bits 0 to 5 the shift.
        const int32_t mantissa = static_cast<int32_t>(packed << 1) >> 7;
        return static_cast<int64_t>(static_cast<uint64_t>(int64_t{mantissa}) << (packed & 63));
    }
    // Forgets the sizes kept whole; the packed sizes given before are void.
    void clear() { wide_.clear(); }
    size_t wideCount() const { return wide_.size(); }

  private:
    static constexpr PackedSize kMissing = UINT32_MAX;
    static constexpr PackedSize kWide = PackedSize{1} << 31;

    std::vector<int64_t> wide_;
};

}  // namespace memstat
