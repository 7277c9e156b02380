// The formats that --format names: the writer of each, and what each goes
// with. The order is the Format enum's, which is also the order in which the
// names are offered.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "html/htmlWriter.h"
#include "output/writers.h"

namespace memstat {

using WriterFactory = std::unique_ptr<SampleSink> (*)(const WriteOptions& options, TextOut& out,
                                                      PoolNames& names);

struct FormatRow {
    std::string_view name;  // as --format names it
    WriterFactory makeWriter;
    // Why the format refuses --delta; empty: it takes it.
    std::string_view deltaRefusal = {};
    // Why the format refuses a run without end on standard output (it writes
    // after the last sample); empty: it writes as the samples come.
    std::string_view endlessRefusal = {};
    Format format;
    // The writer ranks the owners itself, instead of a TopFilter in front of
    // it: the Prometheus writer sums every application besides the N largest.
    bool ranksItself = false;
    // What --listen serves: a fresh sample for each scrape.
    bool servedByListen = false;
    // --sort also chooses what the format draws, so it goes without --top.
    bool sortsWithoutTop = false;
    // It writes --label's constant labels: the formats for tools that
    // gather the output of several instances.
    bool carriesLabels = false;
};

inline constexpr FormatRow kFormats[] = {
    {.name = "table", .makeWriter = makeTableWriter, .format = Format::Table},
    {.name = "json", .makeWriter = makeJsonWriter, .format = Format::Json, .carriesLabels = true},
    {.name = "jsonl", .makeWriter = makeJsonWriter, .format = Format::Jsonl, .carriesLabels = true},
    {.name = "csv", .makeWriter = makeCsvWriter, .format = Format::Csv, .carriesLabels = true},
    {.name = "prometheus",
     .makeWriter = makePrometheusWriter,
     .deltaRefusal = "--delta does not go with the prometheus format: Prometheus works out "
                     "changes from the samples itself",
     .format = Format::Prometheus,
     .ranksItself = true,
     .servedByListen = true,
     .carriesLabels = true},
    {.name = "html",
     .makeWriter = makeHtmlWriter,
     .deltaRefusal = "--delta does not go with the html format, whose chart shows the totals of "
                     "every sample",
     .endlessRefusal = "the html format writes its page after the last sample: give --count N, "
                       "or --output FILE to have the page rewritten after each sample",
     .format = Format::Html,
     .sortsWithoutTop = true},
};

constexpr const FormatRow& formatRow(Format format) {
    return kFormats[static_cast<size_t>(format)];
}

constexpr bool inEnumOrder() {
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        if (kFormats[i].format != static_cast<Format>(i))
            return false;
    }
    return true;
}
static_assert(inEnumOrder(), "kFormats is indexed by Format");

// The format that --listen serves.
constexpr const FormatRow& servedFormat() {
    return *std::ranges::find_if(kFormats, &FormatRow::servedByListen);
}
static_assert(std::ranges::count_if(kFormats, &FormatRow::servedByListen) == 1,
              "--listen serves one format");
static_assert(servedFormat().carriesLabels, "the exporter's series carry --label");

// The names, as --format takes them.
inline constexpr auto kFormatNames = [] {
    std::array<std::string_view, std::size(kFormats)> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = kFormats[i].name;
    return names;
}();

std::unique_ptr<SampleSink> makeWriter(const WriteOptions& options, TextOut& out, PoolNames& names);

constexpr bool ranksItself(Format format) {
    return formatRow(format).ranksItself;
}

}  // namespace memstat
