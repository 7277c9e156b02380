// The formats: an aligned table for a person, JSON (one indented document
// per sample, or one line per sample) and CSV for scripts and tools.
#pragma once

#include <memory>

#include "poolNames.h"
#include "sink.h"
#include "textOut.h"

namespace memstat {

enum class Format { Table, Json, Jsonl, Csv };

struct WriteOptions {
    Format format = Format::Table;
    bool bytes = false;   // exact sizes in the table
    bool delta = false;   // changes since the previous sample
    bool totals = false;  // a total row per owner in the table (--top)
    // Every sample is a file of its own (--output): CSV repeats its header.
    bool headerEverySample = false;
};

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out, PoolNames& names);

}  // namespace memstat
