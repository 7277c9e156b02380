#include "cli/formats.h"

#include "html/htmlWriter.h"

namespace memstat {

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out,
                                       PoolNames& names) {
    switch (options.format) {
        case Format::Table:
            return makeTableWriter(options, out, names);
        case Format::Csv:
            return makeCsvWriter(options, out, names);
        case Format::Prometheus:
            return makePrometheusWriter(options, out, names);
        case Format::Html:
            return makeHtmlWriter(options, out, names);
        case Format::Json:
        case Format::Jsonl:
            break;
    }
    return makeJsonWriter(options, out, names);
}

}  // namespace memstat
