// The chart of a run's samples: the total of all memory and each
// database's total (its pools and its applications'), sample by sample.
#include <algorithm>
#include <cmath>
#include <limits>

#include "html/htmlParts.h"

namespace memstat {

namespace {

// A NaN marks a sample in which a series had no value; writeChart leaves a gap there.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr Rect kChart{0, 0, 1200, 300};
// The plot ends 38 px above the chart's bottom edge; the first and last sample times are drawn in
// that space, 18 px below the plot.
constexpr Rect kPlot{90, 12, 1090, 250};  // inside kChart, room for the axes' labels
// Lines and swatches cycle through the stylesheet's l0 to l9 classes, so the eleventh series
// reuses the first colour.
constexpr size_t kColours = 10;

}  // namespace

void SampleHistory::add(const ReportSample& sample) {
    if (series_.empty())
        series_.push_back({"all memory", {}});
    // Once kMaxSamples is reached, the oldest sample is dropped from the times and from every
    // series. This keeps each series exactly as long as times_, which writeChart indexes together.
    if (times_.size() == kMaxSamples) {
        times_.erase(times_.begin());
        for (Series& line : series_)
            line.values.erase(line.values.begin());
    }
    times_.push_back(sample.time().iso8601());
    // Each series starts the new sample as NaN, and only the databases present in this sample fill
    // theirs in.
    for (Series& line : series_)
        line.values.push_back(kNoValue);

    double all = 0;
    for (size_t i = 0; i < sample.ownerCount(); ++i) {
        const StoredOwner owner = sample.owner(i);
        const Size size = sample.keyTotal(owner);
        // A missing or non-positive size counts as zero; it still adds to the database's line.
        const double total = size && *size > 0 ? static_cast<double>(*size) : 0;
        all += total;
        if (owner.database == ReportSample::kNoName)
            continue;
        const std::string& name = sample.name(owner.database);
        // The search skips the first series, so a database named "all memory" gets its own line
        // instead of adding into the overall total.
        auto line = std::find_if(series_.begin() + 1, series_.end(),
                                 [&](const Series& s) { return s.name == name; });
        if (line == series_.end()) {
            // A database seen for the first time gets NaN for every earlier sample, including this
            // one, which the next lines overwrite.
            series_.push_back({name, std::vector<double>(times_.size(), kNoValue)});
            line = series_.end() - 1;
        }
        double& value = line->values.back();
        // Several owners of one database add into that database's single value.
        value = (std::isnan(value) ? 0 : value) + total;
    }
    series_.front().values.back() = all;
}

void writeChart(HtmlOut& html, const SampleHistory& history, SortKey key) {
    const size_t samples = history.samples();
    // Starting at 1 keeps the y scale from dividing by zero when every value is zero.
    double most = 1;
    for (const auto& line : history.series()) {
        for (const double value : line.values) {
            if (!std::isnan(value))
                most = std::max(most, value);
        }
    }
    const auto x = [&](size_t i) {
        return kPlot.x + kPlot.width * static_cast<double>(i) / static_cast<double>(samples - 1);
    };
    const auto y = [&](double value) { return kPlot.y + kPlot.height * (1 - value / most); };

    html.put("<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"")
        .pixels(kChart.width)
        .put("\" height=\"")
        .pixels(kChart.height)
        .put("\" role=\"img\" aria-label=\"Totals over the samples\">\n");
    // There are five grid lines, at 0, ¼, ½, ¾ and all of the largest value; for a largest value
    // of 8 GiB, they fall at 0, 2, 4, 6 and 8 GiB.
    for (int tick = 0; tick <= 4; ++tick) {
        const double value = most * tick / 4;
        html.put("<line class=\"grid\" x1=\"")
            .pixels(kPlot.x)
            .put("\" x2=\"")
            .pixels(kPlot.x + kPlot.width)
            .put("\" y1=\"")
            .pixels(y(value))
            .put("\" y2=\"")
            .pixels(y(value))
            .put("\"/><text class=\"axis\" text-anchor=\"end\" x=\"")
            .pixels(kPlot.x - 6)
            .put("\" y=\"")
            .pixels(y(value) + 4)
            .put("\">")
            .text(humanSize(wholeBytes(value)))
            .put("</text>\n");
    }
    const double below = kPlot.y + kPlot.height + 18;
    html.put("<text class=\"axis\" x=\"")
        .pixels(kPlot.x)
        .put("\" y=\"")
        .pixels(below)
        .put("\">")
        .text(history.times().front())
        .put("</text><text class=\"axis\" text-anchor=\"end\" x=\"")
        .pixels(kPlot.x + kPlot.width)
        .put("\" y=\"")
        .pixels(below)
        .put("\">")
        .text(history.times().back())
        .put("</text>\n");

    size_t colour = 0;
    for (const auto& line : history.series()) {
        html.put("<path class=\"line l").number(static_cast<int64_t>(colour++ % kColours));
        html.put("\" d=\"");
        // A NaN ends the current subpath, so the next value starts a new one with M instead of a
        // line drawn across the gap.
        bool drawing = false;
        for (size_t i = 0; i < samples; ++i) {
            const double value = line.values[i];
            if (std::isnan(value)) {
                drawing = false;
                continue;
            }
            html.put(drawing ? " L" : " M").pixels(x(i)).put(',').pixels(y(value));
            drawing = true;
        }
        html.put("\"><title>").text(line.name).put("</title></path>\n");
    }
    html.put("</svg>\n<ul class=\"legend\">\n");
    colour = 0;
    for (const auto& line : history.series()) {
        html.put("<li><span class=\"swatch l").number(static_cast<int64_t>(colour++ % kColours));
        html.put("\"></span>").text(line.name).put(" (").put(sizeName(key)).put(' ');
        // The legend reports the newest sample, so a database missing from it says so instead of
        // showing an older size.
        const double last = line.values.back();
        if (std::isnan(last))
            html.put("not in the last sample");
        else
            html.put("now ").text(humanSize(wholeBytes(last)));
        html.put(")</li>\n");
    }
    html.put("</ul>\n");
}

}  // namespace memstat
