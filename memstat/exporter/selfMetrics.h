// The exporter's metrics about itself, after those of the collection: what
// it is (build_info), the process as the Prometheus client libraries report
// theirs (process_*), and how often it was scraped and collected. They come
// last, so that they close an OpenMetrics exposition with its "# EOF".
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "output/metricFamily.h"
#include "output/textOut.h"

namespace memstat {

// Counted by the server's threads while the scrapes read them.
struct ExporterCounters {
    std::atomic<uint64_t> scrapes{0}, collections{0}, collectionErrors{0};
};

// Every series whose source could be read; a /proc file that cannot be read
// leaves its series out rather than report a 0 that never was. Each carries
// the run's constant labels, as the collection's series do.
void writeSelfMetrics(TextOut& out, Dialect dialect, const ExporterCounters& counters,
                      const ConstantLabels& constant);

// What /proc/<pid>/stat says of a process, in its own units (clock ticks,
// pages, bytes).
struct ProcessStat {
    uint64_t userTicks = 0, systemTicks = 0;
    uint64_t startTicks = 0;  // after the system's boot
    uint64_t virtualBytes = 0;
    uint64_t residentPages = 0;
};

// The figures of a /proc/<pid>/stat line; nullopt when it is not one. The
// command name may hold blanks and parentheses: the fields count from the
// last ')'.
std::optional<ProcessStat> parseProcessStat(std::string_view line);

}  // namespace memstat
