// The parts of the HTML report, each written by a file of its own: the
// treemap, the chart of the samples, and the writer that puts the page
// together. Everything the engine names goes through HtmlOut::text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "html/reportSample.h"
#include "html/treemap.h"
#include "output/textOut.h"
#include "sample/filters.h"
#include "sample/poolNames.h"

namespace memstat {

class HtmlOut {
  public:
    explicit HtmlOut(TextOut& out) : out_(out) {}
    HtmlOut& put(std::string_view markup) {
        out_.put(markup);
        return *this;
    }
    HtmlOut& put(char c) {
        out_.put(c);
        return *this;
    }
    // Text as text, never as markup.
    HtmlOut& text(std::string_view text) {
        scratch_.clear();
        appendHtmlText(scratch_, text);
        out_.put(scratch_);
        return *this;
    }
    HtmlOut& number(int64_t value) {
        out_.number(value);
        return *this;
    }
    // A length in pixels, to a hundredth.
    HtmlOut& pixels(double value);
    // A size as "4.2M (4390912 bytes)", or "unknown".
    HtmlOut& size(const Size& size);

  private:
    TextOut& out_;
    std::string scratch_;
};

// A sum of sizes as bytes, held within the range of a size.
int64_t wholeBytes(double bytes);

// Names as the page shows them.
std::string_view sizeName(SortKey key);

// The size of the treemap, in pixels.
constexpr Rect kMapFrame{0, 0, 1200, 720};
// Enough tiles to show where the memory is, few enough for a page of a
// megabyte or two, whatever the size of the instance.
constexpr size_t kMaxTiles = 6000;

// The treemap of `sample` as an SVG element, with a line on how small a
// member may be before it merges into "others".
void writeMemoryMap(HtmlOut& html, const ReportSample& sample, PoolNames& names);

// The totals of each sample, for the chart over a run's samples.
class SampleHistory {
  public:
    // Keeps at most this many samples, the latest.
    static constexpr size_t kMaxSamples = 1000;

    void add(const ReportSample& sample);
    size_t samples() const { return times_.size(); }
    // A line of the total of all memory and one per database, in bytes;
    // NaN where a database was not in a sample.
    struct Series {
        std::string name;
        std::vector<double> values;
    };
    const std::vector<Series>& series() const { return series_; }
    const std::vector<std::string>& times() const { return times_; }

  private:
    std::vector<std::string> times_;
    std::vector<Series> series_;  // the first: all memory
};

void writeChart(HtmlOut& html, const SampleHistory& history, SortKey key);

}  // namespace memstat
