// The Prometheus text exposition format (version 0.0.4). Application pools
// are summed per database and pool, so that the series stay few however
// many applications connect; only the --top N largest applications get
// series of their own, in families of their own, so that summing a family
// never counts an application twice.
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/writers.h"

namespace memstat {

namespace {

// One family per size, for the pools of every scope and for the pools of
// the applications with series of their own.
struct Family {
    Size Sizes::*size;
    std::string_view name, help;
};

constexpr Family kPoolFamilies[] = {
    {&Sizes::current, "vrx_memory_pool_current_bytes",
     "Current size of an engine memory pool, in bytes; scope=\"application\" sums the pool over "
     "the database's applications."},
    {&Sizes::maximum, "vrx_memory_pool_max_bytes",
     "Largest size an engine memory pool may grow to, in bytes; scope=\"application\" sums the "
     "pool over the database's applications."},
    {&Sizes::highWater, "vrx_memory_pool_high_water_bytes",
     "Largest size an engine memory pool has had, in bytes; scope=\"application\" sums the pool "
     "over the database's applications."},
};

constexpr Family kApplicationFamilies[] = {
    {&Sizes::current, "vrx_memory_application_pool_current_bytes",
     "Current size of a memory pool of one of the largest applications, in bytes."},
    {&Sizes::maximum, "vrx_memory_application_pool_max_bytes",
     "Largest size a memory pool of one of the largest applications may grow to, in bytes."},
    {&Sizes::highWater, "vrx_memory_application_pool_high_water_bytes",
     "Largest size a memory pool of one of the largest applications has had, in bytes."},
};

void header(TextOut& out, std::string_view name, std::string_view help) {
    out.put("# HELP ").put(name).put(' ').put(help).put("\n# TYPE ").put(name).put(" gauge\n");
}

void label(std::string& labels, std::string_view name, std::string_view value) {
    if (!labels.empty())
        labels += ',';
    labels.append(name).append("=\"");
    appendLabelValue(labels, value);
    labels += '"';
}

// Values by their labels, in the order the labels first came; pools whose
// labels are the same (the applications of a database, or two pools of one
// kind in an owner) add up.
template <typename Value>
class ByLabels {
  public:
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

void writeFamily(TextOut& out, const Family& family, const SeriesSet& series) {
    header(out, family.name, family.help);
    for (const auto& [labels, sizes] : series) {
        if (const Size& size = sizes.*family.size)
            out.put(family.name).put('{').put(labels).put("} ").number(*size).put('\n');
    }
}

class PrometheusWriter : public SampleSink {
  public:
    PrometheusWriter(TextOut& out, PoolNames& names, std::optional<size_t> top, SortKey sort)
        : out_(out), names_(names), largest_(*this) {
        if (top)
            top_.emplace(largest_, *top, sort);
    }

    void beginSample(const SampleTime&) override {
        pools_.clear();
        applicationPools_.clear();
        applications_.clear();
        ids_.clear();
    }

    void beginScope(Scope scope) override {
        if (scope == Scope::Application && top_)
            top_->beginScope(scope);
    }

    void owner(const Owner& owner) override {
        std::string labels;
        label(labels, "scope", scopeName(owner.scope));
        switch (owner.scope) {
            case Scope::Instance:
                break;
            case Scope::Database:
                label(labels, "database", owner.database);
                break;
            case Scope::Application: {
                std::string database;
                label(database, "database", owner.database);
                ++applications_[database];
                labels += ',' + database;
                if (top_)
                    top_->owner(owner);
                break;
            }
            case Scope::Private:
                label(labels, "section", std::to_string(owner.number));
                break;
        }
        addPools(pools_, labels, owner);
    }

    void endScope(Scope scope) override {
        if (scope == Scope::Application && top_)
            top_->endScope(scope);
    }

    void endSample() override {
        for (const Family& family : kPoolFamilies)
            writeFamily(out_, family, pools_);
        header(out_, "vrx_memory_database_applications",
               "Applications connected to a database, as the application snapshot shows them.");
        for (const auto& [database, count] : applications_)
            out_.put("vrx_memory_database_applications{")
                .put(database)
                .put("} ")
                .number(count)
                .put('\n');
        if (top_) {
            for (const Family& family : kApplicationFamilies)
                writeFamily(out_, family, applicationPools_);
        }
        header(out_, "vrx_memory_pool_info", "The engine's name and description of a pool id.");
        for (const uint32_t id : ids_) {
            const PoolName& name = names_.of(id);
            std::string labels;
            label(labels, "pool", poolLabel(id));
            label(labels, "id", std::to_string(id));
            label(labels, "description", name.description);
            out_.put("vrx_memory_pool_info{").put(labels).put("} 1\n");
        }
    }

  private:
    // Takes the applications that the top filter keeps.
    class Largest : public SampleSink {
      public:
        explicit Largest(PrometheusWriter& writer) : writer_(writer) {}
        void beginSample(const SampleTime&) override {}
        void beginScope(Scope) override {}
        void owner(const Owner& owner) override {
            std::string labels;
            label(labels, "database", owner.database);
            label(labels, "application", std::to_string(owner.number));
            writer_.addPools(writer_.applicationPools_, labels, owner);
        }
        void endScope(Scope) override {}
        void endSample() override {}

      private:
        PrometheusWriter& writer_;
    };

    // A pool's name as a label; the id where the engine has no name for it.
    std::string poolLabel(uint32_t id) {
        const std::string& name = names_.of(id).name;
        return name.empty() ? std::to_string(id) : name;
    }

    void addPools(SeriesSet& set, const std::string& ownerLabels, const Owner& owner) {
        for (const Pool& pool : owner.pools) {
            ids_.insert(pool.id);
            std::string labels = ownerLabels;
            label(labels, "pool", poolLabel(pool.id));
            if (pool.bufferPool)
                label(labels, "buffer_pool", *pool.bufferPool);
            addSizes(set[labels], pool.sizes);
        }
    }

    TextOut& out_;
    PoolNames& names_;
    SeriesSet pools_, applicationPools_;
    ByLabels<uint64_t> applications_;  // how many, by database
    std::set<uint32_t> ids_;
    Largest largest_;
    std::optional<TopFilter> top_;
};

}  // namespace

std::unique_ptr<SampleSink> makePrometheusWriter(const WriteOptions& options, TextOut& out,
                                                 PoolNames& names) {
    return std::make_unique<PrometheusWriter>(out, names, options.top, options.sort);
}

void writeExporterMetrics(TextOut& out, bool up, double collectSeconds) {
    header(out, "vrx_memstat_up", "1 when the last collection of the engine's memory succeeded.");
    out.put("vrx_memstat_up ").put(up ? '1' : '0').put('\n');
    header(out, "vrx_memstat_collect_duration_seconds",
           "How long the last collection of the engine's memory took, in seconds.");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", collectSeconds);
    out.put("vrx_memstat_collect_duration_seconds ").put(seconds).put('\n');
}

}  // namespace memstat
