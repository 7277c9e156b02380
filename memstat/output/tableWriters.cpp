// The row formats: an aligned table for a person and CSV (RFC 4180), one row
// per pool.
#include <span>
#include <string>

#include "output/labelNames.h"
#include "output/writers.h"

namespace memstat {

namespace {

// A name as the table shows it: no name that the engine gives may drive the
// terminal that the table is read on.
std::string shown(std::string_view name) {
    // Builds a fresh string per call so that each name is escaped on its own, with every control
    // byte and every byte outside valid UTF-8 written as the text \xHH.
    std::string text;
    appendTerminalText(text, name);
    return text;
}

// Application owners show their number and database, so handle 7 in SAMPLE becomes "7 (SAMPLE)".
// Database owners show the escaped name, private owners only the number, and the instance shows
// "-".
std::string ownerText(const Owner& owner) {
    switch (owner.scope) {
        case Scope::Instance:
            return "-";
        case Scope::Database:
            return shown(owner.database);
        case Scope::Application:
            return std::to_string(owner.number) + " (" + shown(owner.database) + ")";
        case Scope::Private:
            return std::to_string(owner.number);
    }
    // Reached only for a scope value that none of the cases names; such an owner gets an empty
    // OWNER cell.
    return {};
}

// Column widths; a longer value pushes the rest of its row to the right.
constexpr size_t kScope = 12, kOwner = 20, kPool = 11, kBufferPool = 24, kSize = 12;

// Writes one header per sample and then one row per pool, so each cell lines up under the header
// that beginSample pads to the same widths. The scope events carry nothing for this format.
class TableWriter : public SampleSink {
  public:
    TableWriter(const WriteOptions& options, TextOut& out, PoolNames& names)
        : options_(options), out_(out), names_(names) {}

    // `samples_` counts every sample, so only the first sample on a shared stream is written
    // without a leading blank line.
    void beginSample(const SampleTime& time) override {
        // Samples on standard output are set apart; a file holds one.
        if (samples_++ > 0 && !options_.fileEverySample)
            out_.put('\n');
        out_.put("Sample at ").put(time.iso8601()).put("\n\n");
        // The sizes and CHANGE are right-aligned under their headings, and the text columns are
        // left-aligned.
        out_.padded("SCOPE", kScope).padded("OWNER", kOwner).padded("POOL", kPool);
        out_.padded("BUFFER POOL", kBufferPool).padded("CURRENT", kSize, true);
        out_.padded("MAXIMUM", kSize, true).padded("HIGH WATER", kSize, true);
        if (options_.delta)
            out_.padded("CHANGE", kSize, true);
        out_.put('\n');
    }
    void beginScope(Scope) override {}
    void endScope(Scope) override {}
    void endSample() override {}

    // Every pool of the owner gives one row, all sharing `who`. An owner without pools still gets
    // one row of dashes so that it stays visible. With --top, a "total" row follows; its sizes
    // come from owner.totals().
    void owner(const Owner& owner) override {
        const std::string who = ownerText(owner);
        for (const Pool& pool : owner.pools)
            row(owner, who, names_.of(pool.id).name, pool.bufferPool.value_or("-"), pool.sizes,
                changeText(pool.change, pool.delta.current));
        if (owner.pools.empty())
            row(owner, who, "-", "-", {}, changeText(owner.change, {}));
        if (options_.top)
            row(owner, who, "total", "", owner.totals(),
                changeText(owner.change, totalChange(owner)));
    }

  private:
    // An empty Size, meaning a value the engine did not report, shows as "-". With --bytes the
    // exact count is shown, otherwise humanSize, so 1536 shows as "1.5K".
    std::string sizeText(const Size& size) const {
        if (!size)
            return "-";
        return options_.bytes ? std::to_string(*size) : humanSize(*size);
    }

    // The change of the owner's current total: its pools' changes, new pools
    // counted in full and gone ones taken off.
    static Size totalChange(const Owner& owner) {
        // The sum is unsigned so that subtracting a gone pool wraps modulo 2^64, and the cast back
        // gives the signed result. For example, Same +100, New 50 and Gone 30 gives 100 + 50 - 30
        // = 120.
        uint64_t sum = 0;
        for (const Pool& pool : owner.pools) {
            const Size& size =
                pool.change == Change::Same ? pool.delta.current : pool.sizes.current;
            const uint64_t value = static_cast<uint64_t>(size.value_or(0));
            sum = pool.change == Change::Gone ? sum - value : sum + value;
        }
        return static_cast<int64_t>(sum);
    }

    // Unknown returns an empty cell. Same with no delta shows "-".
    std::string changeText(Change change, const Size& delta) const {
        switch (change) {
            case Change::New:
                return "new";
            case Change::Gone:
                return "gone";
            case Change::Same:
                if (!delta)
                    return "-";
                // Only a positive delta gets "+", because a negative one already carries "-" from
                // sizeText. Zero shows as a bare "0".
                return (*delta > 0 ? "+" : "") + sizeText(delta);
            case Change::Unknown:
                break;
        }
        return "";
    }

    // Writes the OWNER, POOL and BUFFER POOL cells one column short and then adds a blank, so a
    // value that overflows its width is still separated from the next cell.
    void row(const Owner& owner, const std::string& who, std::string_view pool,
             std::string_view bufferPool, const Sizes& sizes, const std::string& change) {
        // Reused for every row, so that a large sample costs no allocation a pool.
        pool_.clear();
        appendTerminalText(pool_, pool);
        bufferPool_.clear();
        appendTerminalText(bufferPool_, bufferPool);
        out_.padded(scopeName(owner.scope), kScope).padded(who, kOwner - 1).put(' ');
        out_.padded(pool_, kPool - 1).put(' ').padded(bufferPool_, kBufferPool - 1);
        out_.padded(sizeText(sizes.current), kSize, true);
        out_.padded(sizeText(sizes.maximum), kSize, true);
        out_.padded(sizeText(sizes.highWater), kSize, true);
        if (options_.delta)
            out_.padded(change, kSize, true);
        out_.put('\n');
    }

    const WriteOptions options_;
    TextOut& out_;
    PoolNames& names_;
    size_t samples_ = 0;
    std::string pool_, bufferPool_;  // the row's names as the terminal shows them
};

// The header: a column for each constant label, first, then the writer's own.
std::string csvHeader(const WriteOptions& options) {
    // The column order must match the field order that CsvWriter::owner writes: constant labels
    // first, then the fixed columns, then the delta columns only with --delta.
    std::string header;
    const auto add = [&](std::string_view column) {
        if (!header.empty())
            header += ',';
        appendCsvField(header, column);
    };
    for (const ConstantLabel& label : options.labels.labels())
        add(label.name);
    for (const std::string_view column : kCsvColumns)
        add(column);
    if (options.delta) {
        for (const std::string_view column : kCsvDeltaColumns)
            add(column);
    }
    // RFC 4180 ends each record with CRLF, and the rows use the same ending.
    return header += "\r\n";
}

// What every row begins with: the constant labels' values, each followed by
// its comma.
std::string csvLabelValues(const ConstantLabels& constant) {
    // Each value is followed by its comma, so the sample time can be appended directly after the
    // label values.
    std::string values;
    for (const ConstantLabel& label : constant.labels()) {
        appendCsvField(values, label.value);
        values += ',';
    }
    return values;
}

// Builds the header and the label prefix once in the constructor. The three string members are
// reused across rows to avoid reallocating them per pool.
class CsvWriter : public SampleSink {
  public:
    CsvWriter(const WriteOptions& options, TextOut& out, PoolNames& names)
        : options_(options),
          header_(csvHeader(options)),
          labelValues_(csvLabelValues(options.labels)),
          out_(out),
          names_(names) {}

    // The time is kept for every sample's rows. The header is written only before the first sample
    // on a stream, and before every sample when each sample is its own file.
    void beginSample(const SampleTime& time) override {
        time_ = time.iso8601();
        if (samples_++ > 0 && !options_.fileEverySample)
            return;
        out_.put(header_);
    }
    void beginScope(Scope) override {}
    void endScope(Scope) override {}
    void endSample() override {}

    // The row prefix is labels, time, scope, database and number. The database field is filled
    // only for database and application owners, and the number only for application and private
    // ones. The empty fields keep the column count fixed.
    void owner(const Owner& owner) override {
        // What a row of this owner begins with.
        head_ = labelValues_ + time_ + "," + std::string(scopeName(owner.scope)) + ",";
        if (owner.scope == Scope::Database || owner.scope == Scope::Application)
            appendCsvField(head_, owner.database);
        head_ += ',';
        if (owner.scope == Scope::Application || owner.scope == Scope::Private)
            head_ += std::to_string(owner.number);
        head_ += ',';
        // Unlike the table, an owner without pools writes no CSV row.
        for (const Pool& pool : owner.pools) {
            line_ = head_;
            const PoolName& name = names_.of(pool.id);
            line_ += std::to_string(pool.id) + ",";
            appendCsvField(line_, name.name);
            line_ += ',';
            appendCsvField(line_, name.description);
            line_ += ',';
            // A pool without a buffer pool leaves this field empty. The comma before the sizes
            // comes from sizes().
            if (pool.bufferPool)
                appendCsvField(line_, *pool.bufferPool);
            sizes(pool.sizes);
            // The delta columns are the change name followed by the delta's three sizes, in the
            // same order as the sizes.
            if (options_.delta) {
                line_ += ',';
                line_ += changeName(pool.change);
                sizes(pool.delta);
            }
            out_.put(line_).put("\r\n");
        }
    }

  private:
    // Each size is written with its leading comma, and a missing size leaves an empty field, so
    // every row has the same number of columns.
    void sizes(const Sizes& values) {
        for (const Size* size : {&values.current, &values.maximum, &values.highWater}) {
            line_ += ',';
            if (*size)
                line_ += std::to_string(**size);
        }
    }

    const WriteOptions options_;
    const std::string header_, labelValues_;
    TextOut& out_;
    PoolNames& names_;
    std::string time_, head_, line_;
    size_t samples_ = 0;
};

}  // namespace

// The writers keep references to `out` and `names`, so both must outlive the returned sink.
std::unique_ptr<SampleSink> makeTableWriter(const WriteOptions& options, TextOut& out,
                                            PoolNames& names) {
    return std::make_unique<TableWriter>(options, out, names);
}

std::unique_ptr<SampleSink> makeCsvWriter(const WriteOptions& options, TextOut& out,
                                          PoolNames& names) {
    return std::make_unique<CsvWriter>(options, out, names);
}

}  // namespace memstat
