#include "exporter.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "failure.h"
#include "messages/mtrkMessages.h"
#include "writers.h"

namespace memstat {

namespace {

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";
// Enough for every scraper of a fleet's Prometheus servers to hold a
// connection open; more connections wait for a free worker.
constexpr size_t kWorkers = 32;

constexpr const char* kLandingPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>vrxmemstat</title></head>\n"
    "<body><h1>vrxmemstat</h1>\n<p>The engine's memory pools for Prometheus: "
    "<a href=\"/metrics\">/metrics</a>.</p></body></html>\n";

// Takes the samples for the scrapes, one at a time: the monitor layer and the
// engine's client library serve one caller. A scrape that comes while a
// collection is under way waits for it and answers with its exposition, so
// that many scrapers cost the engine one collection.
class Collector {
  public:
    explicit Collector(const Options& options)
        : selection_(options.selection),
          writer_(makePrometheusWriter(out_, names_, options.top, options.sort)) {}

    std::shared_ptr<const std::string> scrape() {
        std::unique_lock lock(mutex_);
        if (collecting_) {
            const uint64_t waitingFor = finished_ + 1;
            done_.wait(lock, [&] { return finished_ >= waitingFor; });
            return latest_;
        }
        collecting_ = true;
        lock.unlock();
        auto exposition = collect();
        lock.lock();
        latest_ = std::move(exposition);
        collecting_ = false;
        ++finished_;
        done_.notify_all();
        return latest_;
    }

  private:
    std::shared_ptr<const std::string> collect() {
        const auto start = std::chrono::steady_clock::now();
        out_.reset(TextOut::kInMemory);
        gLastRc = 0;
        const CollectResult result = collectSample(selection_, *writer_);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (result.status != 0) {
            // The scrape still gets a valid exposition, which says the
            // collection failed; the reason goes to the log.
            explainFailure(result);
            out_.reset(TextOut::kInMemory);
        }
        writeExporterMetrics(out_, result.status == 0, took.count());
        return std::make_shared<const std::string>(out_.text());
    }

    const Selection selection_;
    PoolNames names_;
    TextOut out_{TextOut::kInMemory};
    const std::unique_ptr<SampleSink> writer_;

    std::mutex mutex_;
    std::condition_variable done_;
    bool collecting_ = false;
    uint64_t finished_ = 0;  // collections so far
    std::shared_ptr<const std::string> latest_;
};

std::string urlOf(const ListenAddress& at, int port) {
    const bool v6 = at.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + at.host + "]" : at.host) + ":" + std::to_string(port) +
           "/metrics";
}

void routes(httplib::Server& server, Collector& collector) {
    server.Get("/metrics", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(*collector.scrape(), kExpositionType);
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kLandingPage, "text/html; charset=utf-8");
    });
    // Before the routes, so that a request with a body is refused without
    // reading it.
    server.set_pre_routing_handler(
        [](const httplib::Request& request, httplib::Response& response) {
            if (request.method == "GET" || request.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
            response.set_content("Only GET and HEAD are served.\n", "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404)
            response.set_content("Not found: the metrics are at /metrics.\n",
                                 "text/plain; charset=utf-8");
    });
}

}  // namespace

bool serveMetrics(const Options& options) {
    const ListenAddress& at = *options.listen;
    // The signals that end the exporter wait, held, for the main thread;
    // every thread started from here on holds them too.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    // A scraper that hangs up early must not end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    sigaction(SIGPIPE, &ignore, &pipeBefore);

    Collector collector(options);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    routes(server, collector);

    errno = 0;
    const int port = at.port == 0 ? server.bind_to_any_port(at.host)
                                  : (server.bind_to_port(at.host, at.port) ? at.port : -1);
    bool served = port > 0;
    if (!served) {
        std::fprintf(stderr, "vrxmemstat: cannot listen on %s:%u%s%s\n", at.host.c_str(),
                     unsigned{at.port}, errno != 0 ? ": " : "",
                     errno != 0 ? std::strerror(errno) : "");
    } else {
        std::fprintf(stderr, "vrxmemstat: serving %s\n", urlOf(at, port).c_str());
        std::atomic<bool> stopping = false;
        std::thread listener([&] {
            if (!server.listen_after_bind() && !stopping) {
                std::fputs("vrxmemstat: the HTTP server stopped\n", stderr);
                served = false;
                kill(getpid(), SIGTERM);
            }
        });
        int signalNumber = 0;
        sigwait(&ending, &signalNumber);
        stopping = true;
        server.stop();
        listener.join();
    }
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return served;
}

}  // namespace memstat
