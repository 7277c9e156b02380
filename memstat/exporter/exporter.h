// The exporter mode (--listen): an HTTP server whose /metrics answers each
// scrape with a fresh sample in the Prometheus format.
#pragma once

#include <cstdint>
#include <string>

#include "output/writers.h"
#include "sample/collect.h"

namespace memstat {

// Where the exporter listens (--listen).
struct ListenAddress {
    std::string host;   // a name or address; IPv6 without its brackets
    uint16_t port = 0;  // 0: a free port that the system picks
};

// Serves until SIGINT or SIGTERM; false, after saying why on standard error,
// when the server could not start or stopped by itself.
bool serveMetrics(const ListenAddress& at, const Selection& selection, const WriteOptions& write);

}  // namespace memstat
