// The Prometheus text exposition format (version 0.0.4), and OpenMetrics
// 1.0 for the scrapers that ask for it. Application pools are summed per
// database and pool, so that the series stay few however many applications
// connect; only the --top N largest applications get series of their own, in
// families of their own, so that summing a family never counts an
// application twice.
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/metricFamily.h"
#include "output/writers.h"

namespace memstat {

namespace {

// One family per size, for the pools of every scope and for the pools of
// the applications with series of their own.
struct SizeFamily {
    // Selects which of a pool's three sizes this family reports, read through sizes.*size in
    // writeFamily.
    Size Sizes::*size;
    MetricFamily family;
};

// The same three families serve the pools of every scope, told apart by the scope label.
constexpr SizeFamily kPoolFamilies[] = {
    {&Sizes::current,
     {.sample = "vrx_memory_pool_current_bytes",
      .help = "Current size of an engine memory pool, in bytes; scope=\"application\" sums the "
              "pool over the database's applications.",
      .unit = "bytes"}},
    {&Sizes::maximum,
     {.sample = "vrx_memory_pool_max_bytes",
      .help = "Largest size an engine memory pool may grow to, in bytes; scope=\"application\" "
              "sums the pool over the database's applications.",
      .unit = "bytes"}},
    {&Sizes::highWater,
     {.sample = "vrx_memory_pool_high_water_bytes",
      .help = "Largest size an engine memory pool has had, in bytes; scope=\"application\" sums "
              "the pool over the database's applications.",
      .unit = "bytes"}},
};

// Written only when --top is set, from applicationPools_, whose series carry an application label.
constexpr SizeFamily kApplicationFamilies[] = {
    {&Sizes::current,
     {.sample = "vrx_memory_application_pool_current_bytes",
      .help = "Current size of a memory pool of one of the largest applications, in bytes.",
      .unit = "bytes"}},
    {&Sizes::maximum,
     {.sample = "vrx_memory_application_pool_max_bytes",
      .help = "Largest size a memory pool of one of the largest applications may grow to, in "
              "bytes.",
      .unit = "bytes"}},
    {&Sizes::highWater,
     {.sample = "vrx_memory_application_pool_high_water_bytes",
      .help = "Largest size a memory pool of one of the largest applications has had, in bytes.",
      .unit = "bytes"}},
};

constexpr MetricFamily kApplicationsFamily = {
    .sample = "vrx_memory_database_applications",
    .help = "Applications connected to a database, as the application snapshot shows them."};

constexpr MetricFamily kPoolInfoFamily = {
    .sample = "vrx_memory_pool_info",
    .type = MetricType::Info,
    .help = "The engine's name and description of a pool id."};

constexpr MetricFamily kUpFamily = {
    .sample = "vrx_memstat_up",
    .help = "1 when the last collection of the engine's memory succeeded."};

constexpr MetricFamily kCollectDurationFamily = {
    .sample = "vrx_memstat_collect_duration_seconds",
    .help = "How long the last collection of the engine's memory took, in seconds.",
    .unit = "seconds"};

// Where a sample's exposition goes, and in which dialect.
struct Rendering {
    // A reference wrapper lets Rendering be held in a vector; the TextOut must outlive the writer.
    std::reference_wrapper<TextOut> out;
    Dialect dialect;
};

// Values by their labels, in the order the labels first came; pools whose
// labels are the same (the applications of a database, or two pools of one
// kind in an owner) add up.
template <typename Value>
class ByLabels {
  public:
    // Finds or appends the entry for `labels`, with index_ mapping labels to a position in
    // entries_, so iteration follows first appearance. For example, adding under A, then B, then A
    // again returns A's entry the third time and iterates A before B.
    Value& operator[](const std::string& labels) {
        auto [at, added] = index_.try_emplace(labels, entries_.size());
        if (added)
            entries_.emplace_back(labels, Value{});
        return entries_[at->second].second;
    }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    void clear() {
        entries_.clear();
        index_.clear();
    }

  private:
    std::vector<std::pair<std::string, Value>> entries_;
    std::unordered_map<std::string, size_t> index_;
};

using SeriesSet = ByLabels<Sizes>;

void writeFamily(TextOut& out, Dialect dialect, const SizeFamily& family, const SeriesSet& series,
                 const ConstantLabels& constant) {
    writeFamilyHead(out, dialect, family.family);
    for (const auto& [labels, sizes] : series) {
        // A size that tests false writes no sample line, but the family head is written even when
        // no series remain.
        if (const Size& size = sizes.*family.size)
            startSample(out, family.family, constant, labels).number(*size).put('\n');
    }
}

class PrometheusWriter : public SampleSink {
  public:
    // largest_ is built holding this writer, and top_ exists only with --top, constructed from
    // largest_, the count and the sort order.
    PrometheusWriter(std::vector<Rendering> renderings, PoolNames& names,
                     const WriteOptions& options)
        : renderings_(std::move(renderings)),
          names_(names),
          constant_(options.labels),
          largest_(*this) {
        if (options.top)
            top_.emplace(largest_, *options.top, options.sort);
    }

    // Clears every per-sample aggregation so that each exposition shows only the sample just
    // ended; names_ is shared and kept.
    void beginSample(const SampleTime&) override {
        pools_.clear();
        applicationPools_.clear();
        applications_.clear();
        ids_.clear();
    }

    // Only the application scope goes through the top filter, and only when --top is set.
    void beginScope(Scope scope) override {
        if (scope == Scope::Application && top_)
            top_->beginScope(scope);
    }

    void owner(const Owner& owner) override {
        std::string labels;
        appendLabel(labels, SeriesLabel::Scope, scopeName(owner.scope));
        switch (owner.scope) {
            case Scope::Instance:
                break;
            case Scope::Database:
                appendLabel(labels, SeriesLabel::Database, owner.database);
                break;
            // The database label is built apart so that it can also key applications_. The series
            // labels hold no application id, so the same pool of every application of one database
            // sums into one series. For example, two applications of database A with pool P at 10
            // and 20 bytes give one series at 30 and a count of 2 for A.
            case Scope::Application: {
                std::string database;
                appendLabel(database, SeriesLabel::Database, owner.database);
                ++applications_[database];
                labels += ',' + database;
                if (top_)
                    top_->owner(owner);
                break;
            }
            // Private pools are told apart by the owner's number, written as the section label.
            case Scope::Private:
                appendLabel(labels, SeriesLabel::Section, std::to_string(owner.number));
                break;
        }
        addPools(pools_, labels, owner);
    }

    void endScope(Scope scope) override {
        if (scope == Scope::Application && top_)
            top_->endScope(scope);
    }

    void endSample() override {
        // One aggregation, rendered once for each dialect asked for.
        for (const Rendering& rendering : renderings_)
            render(rendering.out, rendering.dialect);
    }

  private:
    // Takes the applications that the top filter keeps.
    class Largest : public SampleSink {
      public:
        // These series carry the database and the application number and go into applicationPools_
        // rather than pools_, so the two family sets stay apart.
        explicit Largest(PrometheusWriter& writer) : writer_(writer) {}
        void beginSample(const SampleTime&) override {}
        void beginScope(Scope) override {}
        void owner(const Owner& owner) override {
            std::string labels;
            appendLabel(labels, SeriesLabel::Database, owner.database);
            appendLabel(labels, SeriesLabel::Application, std::to_string(owner.number));
            writer_.addPools(writer_.applicationPools_, labels, owner);
        }
        void endScope(Scope) override {}
        void endSample() override {}

      private:
        PrometheusWriter& writer_;
    };

    // Families come in this order: pool sizes, application counts, per-application sizes when
    // --top is set, then one info sample per pool id seen in the sample, in ascending id order
    // since ids_ is a std::set.
    void render(TextOut& out, Dialect dialect) {
        for (const SizeFamily& family : kPoolFamilies)
            writeFamily(out, dialect, family, pools_, constant_);
        writeFamilyHead(out, dialect, kApplicationsFamily);
        for (const auto& [database, count] : applications_)
            startSample(out, kApplicationsFamily, constant_, database).number(count).put('\n');
        if (top_) {
            for (const SizeFamily& family : kApplicationFamilies)
                writeFamily(out, dialect, family, applicationPools_, constant_);
        }
        writeFamilyHead(out, dialect, kPoolInfoFamily);
        for (const uint32_t id : ids_) {
            const PoolName& name = names_.of(id);
            std::string labels;
            appendLabel(labels, SeriesLabel::Pool, poolLabel(id));
            appendLabel(labels, SeriesLabel::Id, std::to_string(id));
            appendLabel(labels, SeriesLabel::Description, name.description);
            startSample(out, kPoolInfoFamily, constant_, labels).put("1\n");
        }
    }

    // A pool's name as a label; the id where the engine has no name for it.
    std::string poolLabel(uint32_t id) {
        // An empty engine name falls back to the decimal id, so the pool label is never empty.
        const std::string& name = names_.of(id).name;
        return name.empty() ? std::to_string(id) : name;
    }

    void addPools(SeriesSet& set, const std::string& ownerLabels, const Owner& owner) {
        for (const Pool& pool : owner.pools) {
            // Every pool id seen in any scope, including those reached only through largest_, gets
            // an info sample.
            ids_.insert(pool.id);
            std::string labels = ownerLabels;
            appendLabel(labels, SeriesLabel::Pool, poolLabel(pool.id));
            if (pool.bufferPool)
                appendLabel(labels, SeriesLabel::BufferPool, *pool.bufferPool);
            // set[labels] starts a new series at Value{} or finds the existing one, and addSizes
            // folds this pool's sizes into it.
            addSizes(set[labels], pool.sizes);
        }
    }

    const std::vector<Rendering> renderings_;
    PoolNames& names_;
    const ConstantLabels constant_;
    // pools_ is keyed by scope and owner labels; applicationPools_ by database and application
    // number.
    SeriesSet pools_, applicationPools_;
    ByLabels<uint64_t> applications_;  // how many, by database
    std::set<uint32_t> ids_;
    Largest largest_;
    // Empty without --top, and tested wherever application data would go to the filter.
    std::optional<TopFilter> top_;
};

}  // namespace

std::unique_ptr<SampleSink> makePrometheusWriter(const WriteOptions& options, TextOut& out,
                                                 PoolNames& names) {
    // Renders one dialect only, the text format, into `out`.
    return std::make_unique<PrometheusWriter>(std::vector<Rendering>{{out, Dialect::Text}}, names,
                                              options);
}

std::unique_ptr<SampleSink> makeExpositionWriter(const WriteOptions& options, TextOut& text,
                                                 TextOut& openMetrics, PoolNames& names) {
    // One writer aggregates each sample once and renders it into both outputs, text format first.
    return std::make_unique<PrometheusWriter>(
        std::vector<Rendering>{{text, Dialect::Text}, {openMetrics, Dialect::OpenMetrics}}, names,
        options);
}

// Writes the exporter's own two families. For example, collectSeconds 0.0123456 prints as
// 0.012346, and `up` becomes the sample value 1 or 0.
void writeExporterMetrics(TextOut& out, Dialect dialect, const ConstantLabels& constant, bool up,
                          double collectSeconds) {
    writeFamilyHead(out, dialect, kUpFamily);
    startSample(out, kUpFamily, constant).put(up ? '1' : '0').put('\n');
    writeFamilyHead(out, dialect, kCollectDurationFamily);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", collectSeconds);
    startSample(out, kCollectDurationFamily, constant).put(seconds).put('\n');
}

}  // namespace memstat
