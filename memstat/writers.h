// The formats: an aligned table for a person, JSON (one indented document
// per sample, or one line per sample) and CSV for scripts and tools, the
// Prometheus text format for monitoring systems, and an HTML report with a
// treemap for a browser.
#pragma once

#include <memory>
#include <optional>

#include "filters.h"
#include "poolNames.h"
#include "sink.h"
#include "textOut.h"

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
};

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out, PoolNames& names);

// Whether the writer ranks the owners itself, instead of a TopFilter in front
// of it: the Prometheus writer sums every application besides the N largest.
constexpr bool ranksItself(Format format) {
    return format == Format::Prometheus;
}

// The exporter's own metrics, after a collection's exposition.
void writeExporterMetrics(TextOut& out, bool up, double collectSeconds);

}  // namespace memstat
