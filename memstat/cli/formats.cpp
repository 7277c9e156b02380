/*
 * Builds the writer for options.format by calling the factory in that format's kFormats row.
 */
#include "cli/formats.h"

namespace memstat {

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out,
                                       PoolNames& names) {
    return formatRow(options.format).makeWriter(options, out, names);
}

}  // namespace memstat
