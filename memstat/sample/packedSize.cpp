/*
 * Stores a size as a 25-bit signed mantissa and 6-bit shift when its odd part fits; otherwise it
 * appends the size to wide_ and tags the index.
 */
#include "sample/packedSize.h"

#include <bit>

namespace memstat {

PackedSize SizePacker::pack(const Size& size) {
    if (!size)
        return kMissing;
    const int64_t value = *size;
    if (value == 0)
        return 0;
    // 3145728 is 3 << 20: shift 20, mantissa 3, packed (3 << 6) | 20 = 212.
    const int shift = std::countr_zero(static_cast<uint64_t>(value));
    const int64_t mantissa = value >> shift;
    constexpr int64_t kLimit = int64_t{1} << 24;
    if (mantissa >= -kLimit && mantissa < kLimit)
        return (static_cast<PackedSize>(mantissa) & 0x1FFFFFF) << 6 |
               static_cast<PackedSize>(shift);
    wide_.push_back(value);
    return kWide | static_cast<PackedSize>(wide_.size() - 1);
}

}  // namespace memstat
