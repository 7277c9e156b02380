/*
 * Runs the exporter mode. serveMetrics blocks SIGINT, SIGTERM and SIGHUP, builds an Exporter,
 * reads the web configuration, starts one listener per address, and then waits for signals. SIGHUP
 * swaps in a new Site and TLS context; any other handled signal stops the collector and then the
 * listeners. The listeners' threads call answer() through handler_. answer() checks basic auth,
 * the method and the path on a snapshot of the Site. scrape() waits on the Collector within a
 * per-request budget, adds the self-metrics and may gzip the body.
 */
#include "exporter/exporter.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "exporter/basicAuth.h"
#include "exporter/buildInfo.h"
#include "exporter/collector.h"
#include "exporter/exporterLog.h"
#include "exporter/exposition.h"
#include "exporter/gzip.h"
#include "exporter/httpServer.h"
#include "exporter/selfMetrics.h"
#include "exporter/webConfig.h"

namespace memstat {

namespace {

using Clock = std::chrono::steady_clock;

// Once SIGTERM has come, the collection under way gets this long to end
// before the process ends without it.
constexpr auto kCollectionGrace = std::chrono::milliseconds(300);
// What a scrape keeps back of the scraper's own timeout, to send its answer.
constexpr auto kScrapeMargin = std::chrono::milliseconds(500);
// The floor of a scrape's budget, however short the scraper's own timeout.
constexpr auto kShortestBudget = std::chrono::milliseconds(100);

// Descriptors kept for the engine's files, the log and the configuration.
constexpr size_t kOwnDescriptors = 32;

constexpr const char* kPlainText = "text/plain; charset=utf-8";

// What the web configuration decides for each request; replaced whole when
// SIGHUP brings a new one.
struct Site {
    // A BasicAuth with no users is not enabled, so before any web configuration every request
    // passes.
    std::shared_ptr<BasicAuth> auth = std::make_shared<BasicAuth>(decltype(WebConfig::users){});
    std::vector<std::pair<std::string, std::string>> headers;
};

std::shared_ptr<const std::string> shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

HttpResponse plain(unsigned status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.contentType = kPlainText;
    response.body.push_back(shared(std::move(text)));
    return response;
}

// Both the path and the version are escaped before they go into the HTML.
std::string landingPage(std::string_view telemetryPath) {
    std::string path, version;
    appendHtmlText(path, telemetryPath);
    appendHtmlText(version, buildVersion());
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>vrxmemstat</title></head>\n"
           "<body><h1>vrxmemstat " +
           version + "</h1>\n<p>The engine's memory pools for Prometheus: <a href=\"" + path +
           "\">" + path + "</a>.</p></body></html>\n";
}

// How long this scrape may wait for its collection: the configured timeout,
// or less when the scraper says it gives up sooner.
Clock::duration budgetFor(const HttpRequest& request, std::chrono::milliseconds configured) {
    // Only the first 32 characters are copied for parsing.
    const std::string header(request.header("X-Prometheus-Scrape-Timeout-Seconds").substr(0, 32));
    char* end = nullptr;
    const double seconds = std::strtod(header.c_str(), &end);
    // An empty header, trailing characters, infinity, NaN, zero or a negative value falls back to
    // the configured timeout.
    if (header.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0)
        return configured;
    // The seconds are capped at a million before the conversion to whole milliseconds.
    const auto offered = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::min(seconds, 1e6)));
    // A header of 10 with 5000 ms configured gives 10000 − 500 = 9500, clamped to 5000. A header
    // of 0.3 gives −200, raised to 100. The upper bound is at least kShortestBudget, so std::clamp
    // never gets a high bound below its low one.
    return std::clamp(offered - kScrapeMargin, kShortestBudget,
                      std::max(configured, kShortestBudget));
}

class Exporter {
  public:
    Exporter(const ExporterSettings& settings, const Selection& selection,
             const WriteOptions& write)
        : settings_(settings), constant_(write.labels), collector_(selection, write, counters_) {}

    // Reads the web configuration; false, after saying why, when it is bad.
    bool configure(std::string& error);
    bool listen();
    // SIGHUP: the new configuration, or the old one kept and why.
    void reload();
    // Ends the collection under way and then the listeners.
    void stop();

  private:
    HttpResponse answer(const HttpRequest& request);
    HttpResponse scrape(const HttpRequest& request);
    std::shared_ptr<const Site> site() {
        std::lock_guard lock(siteMutex_);
        return site_;
    }
    // A site and a TLS context from `config`; false with `error` when the
    // certificate or key cannot be used.
    bool apply(const WebConfig& config, std::string& error, bool started);

    const ExporterSettings settings_;
    const ConstantLabels constant_;
    ExporterCounters counters_;
    // Declared after counters_, which is built first and handed to it by reference.
    Collector collector_;
    std::mutex siteMutex_;
    std::shared_ptr<const Site> site_ = std::make_shared<const Site>();
    std::optional<TlsSettings> tls_;
    std::shared_ptr<const TlsContext> tlsContext_;
    // Captures this: the listeners' threads call answer() on this Exporter.
    const HttpHandler handler_ = [this](const HttpRequest& request) { return answer(request); };
    std::vector<std::unique_ptr<HttpListener>> listeners_;
};

bool Exporter::configure(std::string& error) {
    if (settings_.webConfigFile.empty())
        return true;
    const WebConfigResult loaded = loadWebConfig(settings_.webConfigFile);
    if (!loaded.config) {
        error = loaded.error;
        return false;
    }
    return apply(*loaded.config, error, false);
}

bool Exporter::apply(const WebConfig& config, std::string& error, bool started) {
    std::shared_ptr<const TlsContext> context;
    if (config.tls) {
        // The context is built before anything is replaced, so a bad certificate or key leaves the
        // current configuration in place.
        context = TlsContext::make(*config.tls, error);
        if (context == nullptr) {
            error = settings_.webConfigFile + ": tls_server_config: " + error;
            return false;
        }
    }
    // Only on reload: listeners started without TLS cannot gain it, nor the reverse, so a change
    // in whether TLS is configured at all is refused.
    if (started && (context != nullptr) != (tlsContext_ != nullptr)) {
        error = settings_.webConfigFile +
                ": tls_server_config: turning TLS on or off takes a restart of vrxmemstat";
        return false;
    }
    auto site = std::make_shared<Site>();
    // A new BasicAuth, so its cache of passed passwords starts empty after every reload.
    site->auth = std::make_shared<BasicAuth>(config.users);
    site->headers = config.headers;
    {
        std::lock_guard lock(siteMutex_);
        // Requests that already took the old Site through site() keep using it until they finish.
        site_ = std::move(site);
    }
    tls_ = config.tls;
    tlsContext_ = context;
    // Running listeners get the new context; tls_ is read only when listeners start.
    for (const auto& listener : listeners_)
        listener->setTls(context);
    return true;
}

// The limits, with fewer connections where the descriptor limit could not
// hold them all: at the limit, accepting fails, and the listener would spin.
HttpLimits limitsWithin(const HttpLimits& asked, size_t listeners) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return asked;
    // With a limit below kOwnDescriptors, all of it is counted as own and each listener gets zero.
    const size_t own = std::min<size_t>(files.rlim_cur, kOwnDescriptors);
    const size_t each = (files.rlim_cur - own) / std::max<size_t>(listeners, 1);
    const size_t most = HttpListener::connectionsWithin(each);
    HttpLimits limits = asked;
    if (limits.connections <= most)
        return limits;
    // At least one connection, even when the limit leaves room for none.
    limits.connections = std::max<size_t>(1, most);
    logEvent(LogLevel::Warn, "serving fewer connections than asked: the descriptor limit is low",
             {{"connections", std::to_string(limits.connections)},
              {"descriptor_limit", std::to_string(files.rlim_cur)}});
    return limits;
}

bool Exporter::listen() {
    const HttpLimits limits = limitsWithin(settings_.limits, settings_.listen.size());
    for (const ListenAddress& at : settings_.listen) {
        std::string error;
        // A null settings pointer when the configuration has no TLS.
        auto listener =
            HttpListener::start(at, limits, tlsContext_, tls_ ? &*tls_ : nullptr, handler_, error);
        if (listener == nullptr) {
            const std::string address = at.host + ":" + std::to_string(at.port);
            logEvent(LogLevel::Error, "cannot listen", {{"address", address}, {"error", error}});
            // Listeners that already started stay in listeners_ until stop() clears them.
            return false;
        }
        const std::string address = listener->address(),
                          url = listener->url(settings_.telemetryPath);
        logEvent(LogLevel::Info, "listening",
                 {{"address", address}, {"url", url}, {"tls", listener->tls() ? "true" : "false"}});
        listeners_.push_back(std::move(listener));
    }
    return true;
}

void Exporter::reload() {
    if (settings_.webConfigFile.empty()) {
        logEvent(LogLevel::Info, "SIGHUP: no web configuration file to read again");
        return;
    }
    const WebConfigResult loaded = loadWebConfig(settings_.webConfigFile);
    // The load error is taken first; apply() overwrites it only when it fails itself.
    std::string error = loaded.error;
    if (loaded.config && apply(*loaded.config, error, true)) {
        logEvent(LogLevel::Info, "read the web configuration again",
                 {{"file", settings_.webConfigFile}});
        return;
    }
    logEvent(LogLevel::Error, "kept the previous web configuration",
             {{"file", settings_.webConfigFile}, {"error", error}});
}

void Exporter::stop() {
    // False when the collection under way has not ended within kCollectionGrace.
    if (!collector_.stop(kCollectionGrace)) {
        // The engine has not given the collection back: ending the process
        // ends it, and nothing else is left to put back.
        logEvent(LogLevel::Warn, "stopping during a collection; not waiting for it");
        std::fflush(nullptr);
        // _Exit skips the destructors, whose Collector join would wait on the engine;
        // fflush(nullptr) first flushes the stdio streams, which _Exit does not.
        std::_Exit(0);
    }
    // After the collector has stopped, so the scrapes still waiting have been released.
    listeners_.clear();
}

HttpResponse Exporter::answer(const HttpRequest& request) {
    const std::shared_ptr<const Site> site = this->site();
    HttpResponse response;
    // Auth comes first, so even 404 and 405 answers need credentials when users are configured.
    if (site->auth->enabled() && !site->auth->allows(request.header("Authorization"))) {
        response = plain(401, "Unauthorized.\n");
        response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"vrxmemstat\"");
    } else if (request.method != "GET" && request.method != "HEAD") {
        response = plain(405, "Only GET and HEAD are served.\n");
        response.headers.emplace_back("Allow", "GET, HEAD");
    } else if (request.path == settings_.telemetryPath) {
        response = scrape(request);
    } else if (request.path == "/") {
        response.contentType = "text/html; charset=utf-8";
        response.body.push_back(shared(landingPage(settings_.telemetryPath)));
    } else {
        response = plain(404, "Not found: the metrics are at " + settings_.telemetryPath + ".\n");
    }
    // The configured headers go on every response, the 401 included.
    for (const auto& header : site->headers)
        response.headers.push_back(header);
    return response;
}

HttpResponse Exporter::scrape(const HttpRequest& request) {
    ++counters_.scrapes;
    const Dialect dialect = dialectFor(request.header("Accept"));
    const auto budget = budgetFor(request, settings_.collectionTimeout);
    const auto started = Clock::now();
    const std::shared_ptr<const Exposition> collected = collector_.scrape(started + budget);
    HttpResponse response;
    response.contentType = std::string(contentTypeOf(dialect));
    TextOut out(TextOut::kInMemory);
    if (collected != nullptr) {
        // The collection's text is shared by every scrape that waited for it.
        response.body.push_back(
            std::shared_ptr<const std::string>(collected, &collected->in(dialect)));
    } else {
        const std::chrono::duration<double> waited = Clock::now() - started;
        logEvent(LogLevel::Warn, "collection timed out",
                 {{"timeout", std::to_string(std::chrono::duration<double>(budget).count())}});
        // On a timeout the body still says the collection failed and how long this scrape waited.
        writeExporterMetrics(out, dialect, constant_, false, waited.count());
    }
    writeSelfMetrics(out, dialect, counters_, constant_);
    response.body.push_back(shared(out.text()));
    response.headers.emplace_back("Vary", "Accept, Accept-Encoding");
    if (acceptsGzip(request.header("Accept-Encoding"))) {
        // When gzipped gives nothing back, the body is sent uncompressed and without a
        // Content-Encoding header.
        if (auto packed = gzipped(response.body)) {
            response.body = {shared(std::move(*packed))};
            response.headers.emplace_back("Content-Encoding", "gzip");
        }
    }
    return response;
}

// Waits, in the main thread, for the signals that the exporter answers;
// every other thread holds them.
int nextSignal(const sigset_t& handled) {
    int number = 0;
    // sigwait returns nonzero on an error, and the wait is simply tried again.
    while (sigwait(&handled, &number) != 0) {
    }
    return number;
}

}  // namespace

ServeEnd serveMetrics(const ExporterSettings& settings, const Selection& selection,
                      const WriteOptions& write) {
    setLog(settings.logLevel, settings.logFormat);
    sigset_t handled;
    sigemptyset(&handled);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&handled, number);
    sigset_t before;
    // Blocked before the Exporter starts any thread, so every thread inherits the mask and the
    // signals reach only sigwait. The previous mask is restored at the end.
    pthread_sigmask(SIG_BLOCK, &handled, &before);
    // A scraper that hangs up early must not end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction pipeBefore {};
    // Writes to a socket that the peer has closed then fail with EPIPE instead of raising SIGPIPE.
    sigaction(SIGPIPE, &ignore, &pipeBefore);

    ServeEnd end = ServeEnd::Stopped;
    {
        // The scope destroys the exporter, and joins its threads, before the signal settings are
        // put back.
        Exporter exporter(settings, selection, write);
        std::string error;
        if (!exporter.configure(error)) {
            logEvent(LogLevel::Error, "cannot use the web configuration", {{"error", error}});
            end = ServeEnd::BadConfiguration;
        } else if (!exporter.listen()) {
            end = ServeEnd::Failed;
        } else {
            int number = 0;
            // SIGHUP reloads and waits again; SIGINT or SIGTERM leaves the loop.
            while ((number = nextSignal(handled)) == SIGHUP)
                exporter.reload();
            // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number.
            const char* name = sigabbrev_np(number);
            logEvent(LogLevel::Info, "stopping",
                     {{"signal", std::string("SIG") + (name != nullptr ? name : "?")}});
        }
        // Reached on every path, the failed configuration and the failed listen included.
        exporter.stop();
    }
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return end;
}

}  // namespace memstat
