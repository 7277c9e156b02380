// The formats: an aligned table for a person, JSON (one indented document
// per sample, or one line per sample) and CSV for scripts and tools, and the
// Prometheus text format for monitoring systems.
#pragma once

#include <memory>
#include <optional>

#include "filters.h"
#include "poolNames.h"
#include "sink.h"
#include "textOut.h"

namespace memstat {

enum class Format { Table, Json, Jsonl, Csv, Prometheus };

struct WriteOptions {
    Format format = Format::Table;
    bool bytes = false;   // exact sizes in the table
    bool delta = false;   // changes since the previous sample
    bool totals = false;  // a total row per owner in the table (--top)
    // Every sample is a file of its own (--output): CSV repeats its header.
    bool headerEverySample = false;
};

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out, PoolNames& names);

// The Prometheus writer; `top`: the number of largest applications (by
// `sort`) that get series of their own besides their database's sums.
std::unique_ptr<SampleSink> makePrometheusWriter(TextOut& out, PoolNames& names,
                                                 std::optional<size_t> top, SortKey sort);

// The exporter's own metrics, after a collection's exposition.
void writeExporterMetrics(TextOut& out, bool up, double collectSeconds);

}  // namespace memstat
