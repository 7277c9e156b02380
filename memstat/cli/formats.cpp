#include "cli/formats.h"

namespace memstat {

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out,
                                       PoolNames& names) {
    return formatSpec(options.format).makeWriter(options, out, names);
}

}  // namespace memstat
