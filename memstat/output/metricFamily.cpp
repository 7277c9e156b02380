/*
 * Writes the dialect-dependent parts of a Prometheus exposition: the family's declared name, its
 * TYPE word, HELP escaping, the head lines, the opening of each sample line and the closing
 * marker. writeFamilyHead goes once before a family's samples. startSample opens each sample line,
 * after which the caller writes the value and the newline. writeExpositionEnd goes once after the
 * last family.
 */
#include "output/metricFamily.h"

namespace memstat {

namespace {

// The suffix that familyName strips in OpenMetrics; a gauge has none, so its name is declared just
// as it is sampled.
constexpr std::string_view suffixOf(MetricType type) {
    switch (type) {
        case MetricType::Counter:
            return "_total";
        case MetricType::Info:
            return "_info";
        case MetricType::Gauge:
            break;
    }
    return {};
}

constexpr std::string_view typeName(MetricType type, Dialect dialect) {
    switch (type) {
        case MetricType::Counter:
            return "counter";
        case MetricType::Info:
            // The text format has no info type: an info is a gauge of 1.
            return dialect == Dialect::OpenMetrics ? "info" : "gauge";
        case MetricType::Gauge:
            break;
    }
    return "gauge";
}

// The text format escapes only what would end the line or read as an
// escape; OpenMetrics' HELP is an escaped string like a label value.
void writeHelpText(TextOut& out, Dialect dialect, std::string_view text) {
    // Unescaped runs are written whole, with `plain` marking where the current run began. A
    // newline becomes a backslash and n in both dialects, and a double quote gets a backslash only
    // in OpenMetrics.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool quote = c == '"' && dialect == Dialect::OpenMetrics;
        if (c != '\\' && c != '\n' && !quote)
            continue;
        out.put(text.substr(plain, i - plain)).put('\\').put(c == '\n' ? 'n' : c);
        plain = i + 1;
    }
    out.put(text.substr(plain));
}

}  // namespace

std::string_view familyName(const MetricFamily& family, Dialect dialect) {
    const std::string_view suffix = suffixOf(family.type);
    // A counter sampled as x_total is declared x in OpenMetrics; a name lacking the suffix, or any
    // gauge with its empty suffix, stays as it is.
    if (dialect == Dialect::OpenMetrics && family.sample.ends_with(suffix))
        return family.sample.substr(0, family.sample.size() - suffix.size());
    return family.sample;
}

void writeFamilyHead(TextOut& out, Dialect dialect, const MetricFamily& family) {
    const std::string_view name = familyName(family, dialect);
    const std::string_view type = typeName(family.type, dialect);
    if (dialect == Dialect::Text) {
        out.put("# HELP ").put(name).put(' ');
        writeHelpText(out, dialect, family.help);
        out.put("\n# TYPE ").put(name).put(' ').put(type).put('\n');
        return;
    }
    out.put("# TYPE ").put(name).put(' ').put(type).put('\n');
    if (!family.unit.empty())
        out.put("# UNIT ").put(name).put(' ').put(family.unit).put('\n');
    out.put("# HELP ").put(name).put(' ');
    writeHelpText(out, dialect, family.help);
    out.put('\n');
}

TextOut& startSample(TextOut& out, const MetricFamily& family, const ConstantLabels& constant,
                     std::string_view labels) {
    out.put(family.sample);
    const std::string_view fixed = constant.exposition();
    // With no labels at all the name is followed by the blank alone, with no braces; otherwise a
    // comma joins the two sets only when both are present.
    if (fixed.empty() && labels.empty())
        return out.put(' ');
    out.put('{').put(fixed);
    if (!fixed.empty() && !labels.empty())
        out.put(',');
    return out.put(labels).put("} ");
}

void appendLabel(std::string& labels, SeriesLabel label, std::string_view value) {
    appendLabelPair(labels, labelName(label), value);
}

void writeExpositionEnd(TextOut& out, Dialect dialect) {
    if (dialect == Dialect::OpenMetrics)
        out.put("# EOF\n");
}

}  // namespace memstat
