// The bounds of the exporter's HTTP server, each a flag of the command line.
#pragma once

#include <chrono>
#include <cstddef>

namespace memstat {

struct HttpLimits {
    size_t connections = 64;
    size_t requestHead = 16384;  // bytes: request line and headers
    std::chrono::milliseconds headTimeout{10000};
    // A connection that neither sends nor takes anything for this long is
    // closed; it is longer than any answer takes to make.
    unsigned idleSeconds = 60;
};

}  // namespace memstat
