// The writers of a sample: an aligned table for a person, JSON (one indented
// document per sample, or one line per sample) and CSV for scripts and tools,
// and the Prometheus text format for monitoring systems. The HTML report
// writes through the same interface from html/.
#pragma once

#include <memory>
#include <optional>

#include "output/constantLabels.h"
#include "output/metricFamily.h"
#include "output/textOut.h"
#include "sample/filters.h"
#include "sample/poolNames.h"
#include "sample/sink.h"

namespace memstat {

enum class Format { Table, Json, Jsonl, Csv, Prometheus, Html };

struct WriteOptions {
    Format format = Format::Table;
    bool bytes = false;  // exact sizes in the table
    bool delta = false;  // changes since the previous sample
    // --top: the N largest owners of each scope by `sort`, each with a total
    // row in the table; for Prometheus, the applications with series of
    // their own.
    std::optional<size_t> top = std::nullopt;
    // What --top ranks by, and what the HTML treemap's areas show.
    SortKey sort = SortKey::Current;
    // Every sample is a file of its own (--output): CSV repeats its header,
    // and the HTML page is written for each sample.
    bool fileEverySample = false;
    // How many samples the run takes: the HTML page on standard output
    // comes after the last.
    uint64_t samples = 1;
    // --label: first in every series, sample document and CSV row.
    ConstantLabels labels = {};
};

// The writers of this folder; cli/formats.h picks one by the format.
std::unique_ptr<SampleSink> makeTableWriter(const WriteOptions& options, TextOut& out,
                                            PoolNames& names);
std::unique_ptr<SampleSink> makeCsvWriter(const WriteOptions& options, TextOut& out,
                                          PoolNames& names);
std::unique_ptr<SampleSink> makeJsonWriter(const WriteOptions& options, TextOut& out,
                                           PoolNames& names);
std::unique_ptr<SampleSink> makePrometheusWriter(const WriteOptions& options, TextOut& out,
                                                 PoolNames& names);

// The Prometheus writer for the exporter: one aggregation of each sample,
// written at its end into `text` in the text format and into `openMetrics`
// in OpenMetrics, so that one collection serves the scrapers of either.
// Neither ends with OpenMetrics' "# EOF": the exporter's own metrics follow.
std::unique_ptr<SampleSink> makeExpositionWriter(const WriteOptions& options, TextOut& text,
                                                 TextOut& openMetrics, PoolNames& names);

// The exporter's own metrics about the last collection, after its exposition.
void writeExporterMetrics(TextOut& out, Dialect dialect, const ConstantLabels& constant, bool up,
                          double collectSeconds);

}  // namespace memstat
