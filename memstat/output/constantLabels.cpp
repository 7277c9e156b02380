/*
 * Checks each --label NAME=VALUE argument and, when it is accepted, stores the pair and appends it
 * to the exposition text that is built as labels are added. labelNameRefusal checks the syntax
 * first, then the names reserved by Prometheus or by vrxmemstat's own output. ConstantLabels::add
 * splits the argument at the first '=', then checks the name, a repeat, and the value's emptiness,
 * length and UTF-8 in that order, and returns the first reason it finds. Arguments in messages go
 * through shown(), which quotes them.
 */
#include "output/constantLabels.h"

#include <algorithm>

#include "output/labelNames.h"
#include "output/textOut.h"

namespace memstat {

namespace {

// The target labels that Prometheus sets on each scrape (one of ours would
// be renamed exported_*), and the labels of its histograms and summaries.
constexpr std::string_view kPrometheusTargetLabels[] = {"job", "instance"};
constexpr std::string_view kPrometheusBucketLabels[] = {"le", "quantile"};

bool letterOrUnderscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// [a-zA-Z_][a-zA-Z0-9_]*
bool labelSyntax(std::string_view name) {
    // The whole name, its first character included, is checked against the wider set; a first
    // character that is a letter or _ passes both checks.
    return !name.empty() && letterOrUnderscore(name[0]) && std::ranges::all_of(name, [](char c) {
        return letterOrUnderscore(c) || (c >= '0' && c <= '9');
    });
}

bool validUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8SequenceLength(text, at);
        // A length of 0 from utf8SequenceLength rejects the text; otherwise the scan jumps past
        // the whole sequence. Empty text passes.
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// An argument as an error message shows it: nothing of it can drive the
// terminal that the message is read on.
std::string shown(std::string_view argument) {
    std::string text = "'";
    appendTerminalText(text, argument);
    return text += "'";
}

}  // namespace

std::string labelNameRefusal(std::string_view name) {
    const auto in = [&](std::span<const std::string_view> names) {
        return std::ranges::find(names, name) != names.end();
    };
    // Syntax comes first, so the reserved-name lists are only compared with well-formed names.
    if (!labelSyntax(name))
        return "is no label name (a letter or _, then letters, digits and _)";
    if (name.starts_with("__"))
        return "is reserved: names beginning with __ are Prometheus's own";
    if (in(kPrometheusTargetLabels))
        return "is reserved: Prometheus sets it on every scraped target";
    if (in(kPrometheusBucketLabels))
        return "is reserved: Prometheus's histograms and summaries use it";
    if (in(kOwnLabelNames))
        return "is reserved: vrxmemstat's own labels or CSV columns use it";
    return {};
}

std::string ConstantLabels::add(std::string_view argument) {
    // Only the first '=' splits, so the value may hold more: "a=b=c" gives the name "a" and the
    // value "b=c". "=x" gives an empty name, which labelSyntax refuses.
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos)
        return "invalid label " + shown(argument) + " (NAME=VALUE)";
    const std::string_view name = argument.substr(0, equals);
    const std::string_view value = argument.substr(equals + 1);
    if (const std::string why = labelNameRefusal(name); !why.empty())
        return "invalid label " + shown(argument) + ": " + shown(name) + " " + why;
    // A name is compared exactly with the labels accepted earlier in this run.
    if (std::ranges::find(labels_, name, &ConstantLabel::name) != labels_.end())
        return "invalid label " + shown(argument) + ": " + shown(name) + " is given twice";
    if (value.empty())
        return "invalid label " + shown(argument) +
               ": the value is empty, which Prometheus reads as no label at all";
    // Named without its value, which would fill the screen.
    if (value.size() > kLongestValue)
        return "invalid label " + shown(std::string(name) + "=...") +
               ": the value is longer than " + std::to_string(kLongestValue) + " bytes";
    if (!validUtf8(value))
        return "invalid label " + shown(argument) + ": the value is not valid UTF-8";
    // Nothing is stored until every check passes, so a refused argument leaves labels_ and
    // exposition_ as they were.
    labels_.push_back({std::string(name), std::string(value)});
    appendLabelPair(exposition_, name, value);
    return {};
}

}  // namespace memstat
