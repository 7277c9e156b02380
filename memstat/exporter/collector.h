// Takes the samples for the scrapes, one at a time and all on one thread of
// its own: the monitor layer and the engine's client library serve one
// caller, and the engine's memory stays in one allocator arena. A scrape
// that comes while a collection is under way waits for it and answers with
// its exposition, so that many scrapers cost the engine one collection, and
// a collection that takes too long is never started again beside itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "exporter/selfMetrics.h"
#include "output/writers.h"
#include "sample/collect.h"

namespace memstat {

// One collection in both dialects, each with vrx_memstat_up and the
// collection's duration; the self-metrics come per scrape.
struct Exposition {
    std::string text, openMetrics;
    const std::string& in(Dialect dialect) const {
        return dialect == Dialect::OpenMetrics ? openMetrics : text;
    }
};

class Collector {
  public:
    Collector(const Selection& selection, const WriteOptions& write, ExporterCounters& counters);
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    // Waits for a collection under way: stop() first to bound that.
    ~Collector();

    // The exposition of the collection under way, or else of the next one;
    // null when it is not done by `deadline` or when the collector stops.
    std::shared_ptr<const Exposition> scrape(std::chrono::steady_clock::time_point deadline);

    // Releases the scrapes that wait; false when a collection is still under
    // way after `grace`, and the engine has not given it back.
    bool stop(std::chrono::milliseconds grace);

  private:
    void loop();
    std::shared_ptr<const Exposition> collect();

    const Selection selection_;
    const ConstantLabels constant_;
    ExporterCounters& counters_;
    PoolNames names_;
    TextOut text_{TextOut::kInMemory}, openMetrics_{TextOut::kInMemory};
    const std::unique_ptr<SampleSink> writer_;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool requested_ = false, collecting_ = false, stopping_ = false;
    uint64_t started_ = 0, finished_ = 0;  // collections so far
    std::shared_ptr<const Exposition> latest_;
    std::thread thread_;  // last: it starts once the rest is in place
};

}  // namespace memstat
