// The exporter mode (--listen): an HTTP server whose /metrics answers each
// scrape with a fresh sample in the Prometheus format.
#pragma once

#include "options.h"

namespace memstat {

// Serves until SIGINT or SIGTERM; false, after saying why on standard error,
// when the server could not start or stopped by itself.
bool serveMetrics(const Options& options);

}  // namespace memstat
