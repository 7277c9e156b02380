/*
 * Turns scrape requests into collections on one background thread. scrape() asks loop() for a
 * collection unless one is already under way, then waits on done_ until the collection it counts
 * on has finished. loop() drops the lock while collect() runs, so scrapes that arrive meanwhile
 * join the same collection. collect() fills the two in-memory outputs that writer_ writes into,
 * adds the exporter metrics and publishes them as one shared Exposition. stop() sets stopping_,
 * which wakes both the loop and every waiting scrape.
 */
#include "exporter/collector.h"

#include "exporter/exporterLog.h"
#include "messages/mtrkMessages.h"
#include "sample/failure.h"

namespace memstat {

Collector::Collector(const Selection& selection, const WriteOptions& write,
                     ExporterCounters& counters)
    : selection_(selection),
      constant_(write.labels),
      counters_(counters),
      writer_(makeExpositionWriter(write, text_, openMetrics_, names_)),
      thread_([this] { loop(); }) {}

Collector::~Collector() {
    // A zero grace means stop() does not wait, but join() still waits for a collection under way,
    // because loop() looks at stopping_ only between collections.
    stop(std::chrono::milliseconds(0));
    thread_.join();
}

std::shared_ptr<const Exposition> Collector::scrape(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The collection each scrape counts on: the one under way if there is one, else the next. For
    // example, with started_ and finished_ both 3 and nothing running, the answer is 4, which
    // loop() starts as started_ and completes when it sets finished_ to 4.
    const uint64_t answer = collecting_ ? started_ : started_ + 1;
    if (!collecting_) {
        requested_ = true;
        wake_.notify_one();
    }
    done_.wait_until(lock, deadline, [&] { return finished_ >= answer || stopping_; });
    // Null both on a timeout and on a stop before the counted collection finished.
    return finished_ >= answer ? latest_ : nullptr;
}

bool Collector::stop(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    done_.notify_all();
    return done_.wait_for(lock, grace, [&] { return !collecting_; });
}

void Collector::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return requested_ || stopping_; });
        if (stopping_)
            return;
        // Cleared before the lock is dropped, so a scrape that comes during the collection sees
        // collecting_ and waits for this one instead of asking for another.
        requested_ = false;
        collecting_ = true;
        ++started_;
        lock.unlock();
        auto exposition = collect();
        lock.lock();
        latest_ = std::move(exposition);
        collecting_ = false;
        finished_ = started_;
        done_.notify_all();
    }
}

std::shared_ptr<const Exposition> Collector::collect() {
    const auto start = std::chrono::steady_clock::now();
    // writer_ was built over text_ and openMetrics_, so they must be emptied before each
    // collection.
    text_.reset(TextOut::kInMemory);
    openMetrics_.reset(TextOut::kInMemory);
    mtrkForgetLastFailure();
    const CollectResult result = collectSample(selection_, *writer_);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ++counters_.collections;
    if (result.status != 0) {
        // The scrape still gets a valid exposition, which says the
        // collection failed; the engine's explanation goes to standard
        // error as the engine words it.
        ++counters_.collectionErrors;
        const std::string status = std::to_string(result.status);
        logEvent(LogLevel::Error, "collection failed",
                 {{"status", status}, {"damage", result.damage}});
        explainFailure(result);
        // The partial sample is dropped, so the exposition holds only the exporter metrics that
        // say the collection failed.
        text_.reset(TextOut::kInMemory);
        openMetrics_.reset(TextOut::kInMemory);
    }
    writeExporterMetrics(text_, Dialect::Text, constant_, result.status == 0, took.count());
    writeExporterMetrics(openMetrics_, Dialect::OpenMetrics, constant_, result.status == 0,
                         took.count());
    // The texts are copied out because text_ and openMetrics_ are reused by the next collection.
    return std::make_shared<const Exposition>(Exposition{text_.text(), openMetrics_.text()});
}

}  // namespace memstat
