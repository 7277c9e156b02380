// The HTML report: one self-contained page with a treemap of where the
// memory is, the largest applications and pools in tables that sort, and
// over several samples a chart of the totals. The page needs the whole
// sample, so the writer keeps it, and writes the page after the run's last
// sample, or after each one when each sample is a file of its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <span>

#include "html/htmlAssets.h"
#include "html/htmlParts.h"
#include "html/htmlWriter.h"

namespace memstat {

// Prints two decimals, then drops trailing zeros and a bare decimal point, so 12.50 becomes "12.5"
// and 3.00 becomes "3".
HtmlOut& HtmlOut::pixels(double value) {
    char text[32];
    int length = std::snprintf(text, sizeof text, "%.2f", value);
    while (length > 0 && text[length - 1] == '0')
        --length;
    if (length > 0 && text[length - 1] == '.')
        --length;
    out_.put(std::string_view(text, static_cast<size_t>(length)));
    return *this;
}

// An empty Size writes "unknown". Otherwise the human form goes through text() so it is escaped,
// followed by the exact byte count.
HtmlOut& HtmlOut::size(const Size& size) {
    if (!size)
        return put("unknown");
    return text(humanSize(*size)).put(" (").number(*size).put(" bytes)");
}

// The bound of ±9.2e18 sits just inside int64_t's range of about ±9.22e18, because casting a
// double beyond that range is undefined behaviour.
int64_t wholeBytes(double bytes) {
    constexpr double kLargest = 9.2e18;
    return static_cast<int64_t>(std::clamp(bytes, -kLargest, kLargest));
}

// The array is indexed by the enum's number, so its order must match SortKey's numbering.
std::string_view sizeName(SortKey key) {
    constexpr std::string_view names[] = {"current", "maximum", "high-water"};
    return names[static_cast<int>(key)];
}

namespace {

// The row capacity handed to ReportSample for each of the two tables.
constexpr size_t kTableRows = 20;

// A SampleSink that streams each owner into one ReportSample. Each endSample settles that sample,
// adds its totals to the history and writes a page when one is due.
class HtmlWriter : public SampleSink {
  public:
    // The sample ranks by the sort key, keeps up to kMaxTiles detailed entries for the map and up
    // to kTableRows rows per table.
    HtmlWriter(const WriteOptions& options, TextOut& out, PoolNames& names)
        : options_(options),
          html_(out),
          names_(names),
          sample_(options.sort, kMaxTiles, kTableRows) {}

    void beginSample(const SampleTime& time) override {
        ++samples_;
        sample_.beginSample(time);
    }
    // Scopes need no handling here, because each owner carries its own scope.
    void beginScope(Scope) override {}
    void owner(const Owner& owner) override { sample_.owner(owner); }
    void endScope(Scope) override {}
    // history_.add comes before page() so the chart includes this sample. With samples = 3 and no
    // file per sample, the first page is written at the third endSample.
    void endSample() override {
        sample_.endSample();
        history_.add(sample_);
        if (options_.fileEverySample || samples_ >= options_.samples)
            page();
    }

  private:
    // The page is written strictly top to bottom: head, summary, map, chart, tables, then the
    // script. The policy with default-src 'none' blocks every outside load, so only the inline
    // style and script apply.
    void page() {
        const std::string time = sample_.time().iso8601();
        html_.put(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
            "<title>Engine memory at ");
        // The time goes through text(), so it is escaped inside the title.
        html_.text(time)
            .put("</title>\n<style>")
            .put(kHtmlStyle)
            .put("</style>\n</head>\n<body>\n");
        html_.put("<h1>Engine memory</h1>\n");
        summary(time);
        html_.put(
            "<h2>Where the memory is</h2>\n<ul class=\"scopes\"><li class=\"s0\">instance</li>"
            "<li class=\"s1\">database</li><li class=\"s2\">application</li>"
            "<li class=\"s3\">private memory</li></ul>\n");
        writeMemoryMap(html_, sample_, names_);
        // A chart is drawn only from two samples on, since one sample gives no line.
        if (history_.samples() > 1) {
            html_.put("<h2>Totals over the last ").number(static_cast<int64_t>(history_.samples()));
            html_.put(" samples</h2>\n");
            writeChart(html_, history_, options_.sort);
        }
        applications();
        pools();
        html_.put("<script>").put(kHtmlScript).put("</script>\n</body>\n</html>\n");
    }

    // counts is indexed by the owner's scope number. The sentence reads slots 1 to 3 as databases,
    // applications and private sections, and slot 0 goes unused. Singular or plural follows each
    // count, as in "1 database, 2 applications".
    void summary(const std::string& time) {
        size_t counts[4] = {};
        for (size_t i = 0; i < sample_.ownerCount(); ++i)
            ++counts[static_cast<int>(sample_.owner(i).scope)];
        const Sizes& all = sample_.all();
        html_.put("<p class=\"summary\">Sample at ").text(time).put(": ");
        // The total under the chosen key, followed by that key's name, as in "4.2M (4390912 bytes)
        // current in all".
        html_.size(sizeOf(all, options_.sort)).put(' ').put(sizeName(options_.sort));
        html_.put(" in all, in ").number(static_cast<int64_t>(counts[1]));
        html_.put(counts[1] == 1 ? " database, " : " databases, ");
        html_.number(static_cast<int64_t>(counts[2]));
        html_.put(counts[2] == 1 ? " application and " : " applications and ");
        html_.number(static_cast<int64_t>(counts[3]));
        html_.put(counts[3] == 1 ? " private memory section.</p>\n"
                                 : " private memory sections.</p>\n");
    }

    // A table's heading; the column by which the rows come is marked so.
    void heading(std::string_view name, bool numeric, bool sorted = false) {
        // Numeric columns get class "n". Only the column the rows were ranked by carries aria-sort
        // descending.
        html_.put(numeric ? "<th scope=\"col\" class=\"n\"" : "<th scope=\"col\"");
        if (sorted)
            html_.put(" aria-sort=\"descending\"");
        html_.put("><button type=\"button\">").put(name).put("</button></th>");
    }

    // Exactly one of the three size columns is marked: the one matching options_.sort.
    void sizeHeadings() {
        heading("Current", true, options_.sort == SortKey::Current);
        heading("Maximum", true, options_.sort == SortKey::Maximum);
        heading("High water", true, options_.sort == SortKey::HighWater);
    }

    // data-v holds the exact byte count beside the human form. An unknown size leaves data-v empty
    // and shows "-".
    void sizeCell(const Size& size) {
        html_.put("<td class=\"n\" data-v=\"");
        if (size)
            html_.number(*size).put("\">").text(humanSize(*size));
        else
            html_.put("\">-");
        html_.put("</td>");
    }

    void sizeCells(const Sizes& sizes) {
        sizeCell(sizes.current);
        sizeCell(sizes.maximum);
        sizeCell(sizes.highWater);
    }

    struct Column {
        const char* name;
        bool numeric;
    };

    // One sortable table: its heading, the note `none` in its place when
    // there are no rows, else the columns, the three sizes and a row each.
    template <typename WriteCells>
    void table(const char* id, const char* title, const char* none,
               std::initializer_list<Column> columns, std::span<const uint32_t> rows,
               WriteCells writeCells) {
        // id serves both as the heading's anchor and, prefixed with "top-", as the table's id.
        html_.put("<h2 id=\"").put(id).put("\">").put(title).put("</h2>\n");
        // With no rows, the table is replaced by the note, and no headings are written.
        if (rows.empty()) {
            html_.put("<p class=\"note\">").put(none).put("</p>\n");
            return;
        }
        html_.put("<table class=\"sortable\" id=\"top-").put(id).put("\">\n<thead><tr>");
        for (const Column& column : columns)
            heading(column.name, column.numeric);
        sizeHeadings();
        html_.put("</tr></thead>\n<tbody>\n");
        // The rows are indices from ReportSample, already largest first. writeCells writes every
        // cell of one row.
        for (const uint32_t i : rows) {
            html_.put("<tr>");
            writeCells(i);
            html_.put("</tr>\n");
        }
        html_.put("</tbody>\n</table>\n");
    }

    // The number and pool count cells carry data-v like the size cells. totals(i) finds each row
    // because endSample settles the listed applications into the owner totals.
    void applications() {
        table("applications", "The largest applications", "No applications.",
              {{"Application", true}, {"Database", false}, {"Pools", true}},
              sample_.largestApplications(), [&](uint32_t i) {
                  const StoredOwner owner = sample_.owner(i);
                  html_.put("<td class=\"n\" data-v=\"").number(owner.number).put("\">");
                  html_.number(owner.number).put("</td><td>").text(sample_.name(owner.database));
                  html_.put("</td><td class=\"n\" data-v=\"").number(owner.poolCount).put("\">");
                  html_.number(owner.poolCount).put("</td>");
                  sizeCells(sample_.totals(i));
              });
    }

    // Each row's owner is found from the pool's index through ownerOf. pool(i) finds every row
    // because endSample settles the listed pools into the kept details.
    void pools() {
        table("pools", "The largest pools", "No pools.",
              {{"Owner", false}, {"Pool", false}, {"Description", false}}, sample_.largestPools(),
              [&](uint32_t i) {
                  const StoredPool& pool = sample_.pool(i);
                  html_.put("<td>")
                      .text(ownerName(sample_, sample_.owner(sample_.ownerOf(i))))
                      .put("</td><td>");
                  html_.text(poolLabel(sample_, names_, pool)).put("</td><td>");
                  html_.text(names_.of(pool.id).description).put("</td>");
                  sizeCells(pool.sizes);
              });
    }

    // The options are held by value. The output behind html_ and names_ are held by reference and
    // must outlive the writer.
    const WriteOptions options_;
    HtmlOut html_;
    PoolNames& names_;
    ReportSample sample_;
    SampleHistory history_;
    // Counts every sample since the writer was made and is never reset, so once options_.samples
    // is reached, every later sample also writes a page.
    uint64_t samples_ = 0;
};

}  // namespace

// out and names are held by reference in the returned sink, so they must outlive it.
std::unique_ptr<SampleSink> makeHtmlWriter(const WriteOptions& options, TextOut& out,
                                           PoolNames& names) {
    return std::make_unique<HtmlWriter>(options, out, names);
}

}  // namespace memstat
