// The exporter mode (--web.listen-address): an HTTP server whose telemetry
// path answers each scrape with a fresh sample for Prometheus.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "exporter/exporterLog.h"
#include "exporter/httpLimits.h"
#include "exporter/listenAddress.h"
#include "output/writers.h"
#include "sample/collect.h"

namespace memstat {

struct ExporterSettings {
    std::vector<ListenAddress> listen;
    std::string telemetryPath = "/metrics";
    std::string webConfigFile;  // empty: plain HTTP, no authentication
    // The longest a scrape waits for its collection.
    std::chrono::milliseconds collectionTimeout{30000};
    HttpLimits limits;
    LogLevel logLevel = LogLevel::Info;
    LogFormat logFormat = LogFormat::Logfmt;
};

enum class ServeEnd {
    Stopped,           // by SIGINT or SIGTERM
    Failed,            // could not listen, or the server stopped by itself
    BadConfiguration,  // the web configuration file was refused at start
};

// Serves until SIGINT or SIGTERM, which end it within a second whatever
// the clients do; SIGHUP reads the web configuration file again. Says on
// standard error why it failed.
ServeEnd serveMetrics(const ExporterSettings& settings, const Selection& selection,
                      const WriteOptions& write);

}  // namespace memstat
