#include "sample/sample.h"

#include <cstdio>
#include <cstdlib>

namespace memstat {

namespace {

void add(Size& sum, const Size& size) {
    // A missing size leaves the sum untouched; the sum becomes present once any size is.
    if (size)
        sum = wrappingSum(sum.value_or(0), *size);
}

}  // namespace

Size sizeDifference(const Size& now, const Size& before) {
    if (!now || !before)
        return {};
    // Subtracting as unsigned wraps rather than overflowing a signed value.
    return static_cast<int64_t>(static_cast<uint64_t>(*now) - static_cast<uint64_t>(*before));
}

void addSizes(Sizes& sum, const Sizes& sizes) {
    add(sum.current, sizes.current);
    add(sum.maximum, sizes.maximum);
    add(sum.highWater, sizes.highWater);
}

Sizes Owner::totals() const {
    Sizes sum;
    // Gone pools appear only in DeltaFilter's marked owners.
    for (const Pool& pool : pools) {
        // A gone pool of an owner still here no longer counts; a gone owner
        // keeps the totals it had.
        if (pool.change == Change::Gone && change != Change::Gone)
            continue;
        addSizes(sum, pool.sizes);
    }
    return sum;
}

std::string SampleTime::iso8601() const {
    char text[40];
    // An offsetMinutes of -330 writes "-05:30".
    const int offset = std::abs(offsetMinutes);
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day,
                  hour, minute, second, offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

}  // namespace memstat
