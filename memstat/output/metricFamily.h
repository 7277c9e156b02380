// The metadata of a metric family in the two dialects that scrapers ask
// for: the Prometheus text format 0.0.4 and OpenMetrics 1.0. Both name the
// samples alike (a counter's end in _total, an info's in _info); OpenMetrics
// names the family without that suffix, gives its type as "info" where the
// text format can only say "gauge", escapes a double quote in HELP as well,
// and ends the exposition with "# EOF".
#pragma once

#include <string>
#include <string_view>

#include "output/constantLabels.h"
#include "output/labelNames.h"
#include "output/textOut.h"

namespace memstat {

enum class Dialect { Text, OpenMetrics };

enum class MetricType { Gauge, Counter, Info };

struct MetricFamily {
    std::string_view sample;  // the name of the family's samples
    MetricType type = MetricType::Gauge;
    std::string_view help;
    // OpenMetrics' UNIT line, with which the family's name must end; empty
    // when the value has no unit.
    std::string_view unit = {};
};

// The family's name as `dialect` declares it in its metadata lines.
std::string_view familyName(const MetricFamily& family, Dialect dialect);

// The HELP and TYPE lines (TYPE, UNIT and HELP in OpenMetrics) that come
// before the family's samples.
void writeFamilyHead(TextOut& out, Dialect dialect, const MetricFamily& family);

// The start of one of the family's sample lines: its name, its label set
// (the run's constant labels first, then `labels`, the series' own) and the
// blank before the value. Every sample line begins here, so that none can
// lack the constant labels.
TextOut& startSample(TextOut& out, const MetricFamily& family, const ConstantLabels& constant,
                     std::string_view labels = {});

// Adds `label` with `value`, escaped, to a series' own label set.
void appendLabel(std::string& labels, SeriesLabel label, std::string_view value);

// What ends an exposition: "# EOF" in OpenMetrics, nothing in the text format.
void writeExpositionEnd(TextOut& out, Dialect dialect);

}  // namespace memstat
