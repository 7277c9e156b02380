// The HTML report's writer: one self-contained page with a treemap.
#pragma once

#include "output/writers.h"

namespace memstat {

std::unique_ptr<SampleSink> makeHtmlWriter(const WriteOptions& options, TextOut& out,
                                           PoolNames& names);

}  // namespace memstat
