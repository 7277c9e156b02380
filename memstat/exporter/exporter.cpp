#include "exporter/exporter.h"

#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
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

#include "messages/mtrkMessages.h"
#include "output/writers.h"
#include "sample/failure.h"

namespace memstat {

namespace {

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";
// Enough for every scraper of a fleet's Prometheus servers to hold a
// connection open; more connections wait for a free worker.
constexpr size_t kWorkers = 32;
constexpr size_t kRequestsPerConnection = 100;

constexpr const char* kLandingPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>vrxmemstat</title></head>\n"
    "<body><h1>vrxmemstat</h1>\n<p>The engine's memory pools for Prometheus: "
    "<a href=\"/metrics\">/metrics</a>.</p></body></html>\n";

// Takes the samples for the scrapes, one at a time and all on one thread of
// its own: the monitor layer and the engine's client library serve one
// caller, and the engine's memory stays in one allocator arena. A scrape
// that comes while a collection is under way waits for it and answers with
// its exposition, so that many scrapers cost the engine one collection.
class Collector {
  public:
    Collector(const Selection& selection, const WriteOptions& write)
        : selection_(selection),
          writer_(makePrometheusWriter(write, out_, names_)),
          thread_([this] { loop(); }) {}
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    ~Collector() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        done_.notify_all();
        thread_.join();
    }

    // The exposition of the collection under way, or else of the next one;
    // null when the collector stops first.
    std::shared_ptr<const std::string> scrape() {
        std::unique_lock lock(mutex_);
        const uint64_t answer = collecting_ ? started_ : started_ + 1;
        if (!collecting_) {
            requested_ = true;
            wake_.notify_one();
        }
        done_.wait(lock, [&] { return finished_ >= answer || stopping_; });
        return finished_ >= answer ? latest_ : nullptr;
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return requested_ || stopping_; });
            if (stopping_)
                return;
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

    std::shared_ptr<const std::string> collect() {
        const auto start = std::chrono::steady_clock::now();
        out_.reset(TextOut::kInMemory);
        mtrkForgetLastFailure();
        const CollectResult result = collectSample(selection_, *writer_);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (result.status != 0) {
            // The scrape still gets a valid exposition, which says the
            // collection failed; the reason goes to the log.
            explainFailure(result);
            out_.reset(TextOut::kInMemory);
        }
        writeExporterMetrics(out_, Dialect::Text, result.status == 0, took.count());
        return std::make_shared<const std::string>(out_.text());
    }

    const Selection selection_;
    PoolNames names_;
    TextOut out_{TextOut::kInMemory};
    const std::unique_ptr<SampleSink> writer_;

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool requested_ = false, collecting_ = false, stopping_ = false;
    uint64_t started_ = 0, finished_ = 0;  // collections so far
    std::shared_ptr<const std::string> latest_;
    std::thread thread_;  // last: it starts once the rest is in place
};

// cpp-httplib listens with a backlog of 5, set when it was compiled: a sixth
// scraper that connects at the same moment has its connection request
// dropped, and the client's retry comes a second later. Linux lets the
// owner of a listening socket set a longer backlog by listening again.
void lengthenBacklog(int port) {
    for (int fd = 0; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0)
            continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        const int bound = address.ss_family == AF_INET    ? ntohs(v4->sin_port)
                          : address.ss_family == AF_INET6 ? ntohs(v6->sin6_port)
                                                          : -1;
        if (bound == port)
            (void)::listen(fd, SOMAXCONN);
    }
}

std::string urlOf(const ListenAddress& at, int port) {
    const bool v6 = at.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + at.host + "]" : at.host) + ":" + std::to_string(port) +
           "/metrics";
}

void routes(httplib::Server& server, Collector& collector) {
    server.Get("/metrics", [&](const httplib::Request&, httplib::Response& response) {
        if (const auto exposition = collector.scrape()) {
            response.set_content(*exposition, kExpositionType);
        } else {
            response.status = 503;
            response.set_content("The exporter is stopping.\n", "text/plain; charset=utf-8");
        }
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

bool serveMetrics(const ListenAddress& at, const Selection& selection, const WriteOptions& write) {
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

    Collector collector(selection, write);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // A scraper that scrapes often keeps its connection for a while.
    server.set_keep_alive_max_count(kRequestsPerConnection);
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
        lengthenBacklog(port);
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
