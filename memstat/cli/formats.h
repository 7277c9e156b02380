// The formats that --format names, and the writer of each.
#pragma once

#include "output/writers.h"

namespace memstat {

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out, PoolNames& names);

// Whether the writer ranks the owners itself, instead of a TopFilter in front
// of it: the Prometheus writer sums every application besides the N largest.
constexpr bool ranksItself(Format format) {
    return format == Format::Prometheus;
}

}  // namespace memstat
