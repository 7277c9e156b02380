// Where the exporter listens (--web.listen-address).
#pragma once

#include <cstdint>
#include <string>

namespace memstat {

struct ListenAddress {
    std::string host;   // a name or address; IPv6 without its brackets
    uint16_t port = 0;  // 0: a free port that the system picks
};

}  // namespace memstat
