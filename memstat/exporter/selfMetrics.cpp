/*
 * Writes the exporter's own metrics into a TextOut in a fixed order: build info, then process
 * figures read from /proc/self, sysconf and getrlimit, then the three atomic counters, and last
 * the exposition's end. Each family is described by a constant MetricFamily and goes through
 * writeFamilyHead and startSample with the run's constant labels. A figure whose source cannot be
 * read or parsed leaves its whole family out. The start time is worked out once per process from
 * /proc/stat's boot time plus the start ticks of /proc/self/stat. Because writeExpositionEnd is
 * called last, this output must follow the collection's families.
 */
#include "exporter/selfMetrics.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "exporter/buildInfo.h"
#include "exporter/fileDescriptor.h"

namespace memstat {

namespace {

// Families and HELP texts as the Prometheus client libraries name theirs,
// so that the dashboards made for other exporters show this one too.
constexpr MetricFamily kBuildInfo = {
    .sample = "vrx_memstat_build_info",
    .type = MetricType::Info,
    .help =
        "A metric with a constant '1' value labeled by version and revision from which "
        "vrxmemstat was built."};
// writeProcess divides user plus system ticks by the clock rate, so 250 ticks at 100 per second
// give 2.5.
constexpr MetricFamily kCpuSeconds = {.sample = "process_cpu_seconds_total",
                                      .type = MetricType::Counter,
                                      .help = "Total user and system CPU time spent in seconds.",
                                      .unit = "seconds"};
// The count includes the descriptor that countOpenFds opens to list /proc/self/fd.
constexpr MetricFamily kOpenFds = {.sample = "process_open_fds",
                                   .help = "Number of open file descriptors."};
// The soft limit (rlim_cur) that getrlimit reports.
constexpr MetricFamily kMaxFds = {.sample = "process_max_fds",
                                  .help = "Maximum number of open file descriptors."};
constexpr MetricFamily kVirtualBytes = {.sample = "process_virtual_memory_bytes",
                                        .help = "Virtual memory size in bytes.",
                                        .unit = "bytes"};
// Written as rss pages times the page size: 1000 pages of 4096 bytes give 4096000.
constexpr MetricFamily kResidentBytes = {.sample = "process_resident_memory_bytes",
                                         .help = "Resident memory size in bytes.",
                                         .unit = "bytes"};
constexpr MetricFamily kStartTime = {
    .sample = "process_start_time_seconds",
    .help = "Start time of the process since unix epoch in seconds.",
    .unit = "seconds"};
// These three families take their values from ExporterCounters, not from the system.
constexpr MetricFamily kScrapes = {.sample = "vrx_memstat_scrapes_total",
                                   .type = MetricType::Counter,
                                   .help = "Total number of scrapes of the metrics endpoint."};
constexpr MetricFamily kCollections = {
    .sample = "vrx_memstat_collections_total",
    .type = MetricType::Counter,
    .help = "Total number of collections of the engine's memory."};
constexpr MetricFamily kCollectionErrors = {
    .sample = "vrx_memstat_collection_errors_total",
    .type = MetricType::Counter,
    .help = "Total number of collections of the engine's memory that failed."};

// The file's start, as much as fits in `buffer`; nullopt when it cannot be
// read.
std::optional<std::string_view> readStart(const char* path, std::span<char> buffer) {
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    size_t size = 0;
    // Loops because read may return fewer bytes than asked. It stops at end of file or at a full
    // buffer, so a longer file is cut at the buffer's size without an error.
    while (size < buffer.size()) {
        const ssize_t n = ::read(file.get(), buffer.data() + size, buffer.size() - size);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        size += static_cast<size_t>(n);
    }
    return std::string_view(buffer.data(), size);
}

// The next blank-separated field of `text`, taken off its front.
std::string_view nextField(std::string_view& text) {
    // Only spaces are skipped before a field, while a field ends at a space or a newline. Text of
    // nothing but spaces yields an empty field and empties `text`. A leading newline yields an
    // empty field and stays in `text`.
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    // find_first_of gives npos when no separator remains, and min turns that into the rest's size,
    // so the last field runs to the end.
    const size_t end = std::min(text.find_first_of(" \n"), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

std::optional<uint64_t> unsignedOf(std::string_view text) {
    uint64_t value = 0;
    // from_chars takes no sign and no leading blanks. The number must use every character, so
    // "12a" and "" give nullopt, as does a value past 2^64-1 (result_out_of_range).
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The boot time from /proc/stat's "btime" line. The file grows with the
// processors and interrupts; it is read once, so its size does not matter.
std::optional<uint64_t> readBootTime() {
    const FileDescriptor file(::open("/proc/stat", O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    std::string text;
    std::array<char, 8192> chunk{};
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(chunk.data(), static_cast<size_t>(n));
    }
    constexpr std::string_view kKey = "btime ";
    // The key counts only at the text's start or right after a newline, so a longer key ending in
    // "btime" cannot match. With "cpu 1 2\nbtime 5000\n", `at` lands on the newline, the find from
    // there reaches "btime ", and nextField gets "5000".
    const size_t at = text.starts_with(kKey) ? 0 : text.find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(text.find(kKey, at) + kKey.size());
    return unsignedOf(nextField(rest));
}

long clockTicks() {
    // Ticks per second, the unit of /proc times. sysconf returns -1 on failure, so callers check
    // for a positive value before dividing.
    return ::sysconf(_SC_CLK_TCK);
}

// The process's start never changes: it is worked out once.
std::optional<double> startTime(const std::optional<ProcessStat>& stat) {
    // A function-local static is initialized once, safely across threads, on the first call. A
    // failed read stays nullopt for the life of the process.
    static const std::optional<uint64_t> bootTime = readBootTime();
    if (!stat || !bootTime || clockTicks() <= 0)
        return std::nullopt;
    // With btime 5000, 250 start ticks and 100 ticks per second, the start is 5002.5.
    return static_cast<double>(*bootTime) +
           static_cast<double>(stat->startTicks) / static_cast<double>(clockTicks());
}

// The entries of /proc/self/fd, the one that lists them included, counted
// without allocating however many there are.
std::optional<uint64_t> countOpenFds() {
    const FileDescriptor directory(::open("/proc/self/fd", O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (directory.get() < 0)
        return std::nullopt;
    // The buffer is aligned for dirent64, yet each entry's head is still copied out with memcpy
    // before its fields are read.
    alignas(dirent64) std::array<char, 4096> buffer{};
    uint64_t count = 0;
    for (;;) {
        // getdents64 fills the buffer with as many whole entries as fit and returns 0 once the
        // directory is exhausted. This counts any number of descriptors in 4096-byte batches.
        const ssize_t n = ::getdents64(directory.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return count;
        for (size_t at = 0; at < static_cast<size_t>(n);) {
            dirent64 entry{};
            // Only the fixed head up to d_name is copied. d_reclen then steps over this entry,
            // whose length varies with its name.
            std::memcpy(&entry, buffer.data() + at, offsetof(dirent64, d_name));
            const std::string_view name(buffer.data() + at + offsetof(dirent64, d_name));
            // The "." and ".." entries name no descriptor.
            if (name != "." && name != "..")
                ++count;
            at += entry.d_reclen;
        }
    }
}

std::optional<uint64_t> maxOpenFds() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    return uint64_t{limit.rlim_cur};
}

void writeReal(TextOut& out, double value) {
    std::array<char, 32> text{};
    // to_chars without a format writes the shortest text that reads back as the same double, such
    // as 2.5 or 0.1. 32 characters hold any such text.
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.put(std::string_view(text.data(), static_cast<size_t>(end - text.data())));
}

// A family of one sample without labels, when its value could be read.
template <typename Value>
void writeSingle(TextOut& out, Dialect dialect, const ConstantLabels& constant,
                 const MetricFamily& family, const std::optional<Value>& value) {
    // A value that could not be read drops the whole family, its HELP and TYPE lines included.
    if (!value)
        return;
    writeFamilyHead(out, dialect, family);
    startSample(out, family, constant);
    // Floating values go through writeReal, integers through out.number.
    if constexpr (std::is_floating_point_v<Value>)
        writeReal(out, *value);
    else
        out.number(*value);
    out.put('\n');
}

void writeBuildInfo(TextOut& out, Dialect dialect, const ConstantLabels& constant) {
    std::string labels;
    // Version and revision become labels; the sample's value is the constant 1.
    appendLabel(labels, SeriesLabel::Version, buildVersion());
    appendLabel(labels, SeriesLabel::Revision, buildRevision());
    writeFamilyHead(out, dialect, kBuildInfo);
    startSample(out, kBuildInfo, constant, labels).put("1\n");
}

void writeProcess(TextOut& out, Dialect dialect, const ConstantLabels& constant) {
    std::array<char, 4096> buffer{};
    const auto text = readStart("/proc/self/stat", buffer);
    // Each figure is skipped on its own. A stat line that cannot be read or parsed leaves out CPU,
    // memory and start time, but not the descriptor counts.
    const std::optional<ProcessStat> stat = text ? parseProcessStat(*text) : std::nullopt;
    const long ticks = clockTicks();
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (stat && ticks > 0)
        writeSingle(out, dialect, constant, kCpuSeconds,
                    std::optional<double>(static_cast<double>(stat->userTicks + stat->systemTicks) /
                                          static_cast<double>(ticks)));
    writeSingle(out, dialect, constant, kOpenFds, countOpenFds());
    writeSingle(out, dialect, constant, kMaxFds, maxOpenFds());
    if (stat) {
        writeSingle(out, dialect, constant, kVirtualBytes,
                    std::optional<uint64_t>(stat->virtualBytes));
        // sysconf may give -1, so resident memory is written only with a positive page size.
        if (pageSize > 0)
            writeSingle(
                out, dialect, constant, kResidentBytes,
                std::optional<uint64_t>(stat->residentPages * static_cast<uint64_t>(pageSize)));
    }
    writeSingle(out, dialect, constant, kStartTime, startTime(stat));
}

}  // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view line) {
    // The command name may hold ')', so the last one marks its end. In "12 (a) b) S ..." the
    // fields begin after "b)". A line with no ')', or with its first '(' after it (npos when
    // absent), is refused.
    const size_t close = line.rfind(')');
    if (close == std::string_view::npos || line.find('(') > close)
        return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    // Fields 3 (state) to 24 (rss) of proc(5), numbered as there.
    std::array<std::string_view, 25> field{};
    // Slots 0 to 2 stay empty so that indices match proc(5): 3 is the state letter, 24 is rss. A
    // line with fewer than 22 fields after ')' fails.
    for (size_t number = 3; number < field.size(); ++number) {
        field[number] = nextField(rest);
        if (field[number].empty())
            return std::nullopt;
    }
    // Fields 14, 15, 22, 23 and 24 are utime, stime, starttime, vsize and rss. Any of them that is
    // not a plain unsigned number rejects the line.
    const auto user = unsignedOf(field[14]), system = unsignedOf(field[15]);
    const auto start = unsignedOf(field[22]), size = unsignedOf(field[23]);
    const auto resident = unsignedOf(field[24]);
    if (!user || !system || !start || !size || !resident)
        return std::nullopt;
    return ProcessStat{.userTicks = *user,
                       .systemTicks = *system,
                       .startTicks = *start,
                       .virtualBytes = *size,
                       .residentPages = *resident};
}

void writeSelfMetrics(TextOut& out, Dialect dialect, const ExporterCounters& counters,
                      const ConstantLabels& constant) {
    writeBuildInfo(out, dialect, constant);
    writeProcess(out, dialect, constant);
    // Relaxed loads suffice, since each counter is read on its own and no other data is published
    // through it.
    const auto counter = [&](const MetricFamily& family, const std::atomic<uint64_t>& value) {
        writeFamilyHead(out, dialect, family);
        startSample(out, family, constant).number(value.load(std::memory_order_relaxed)).put('\n');
    };
    counter(kScrapes, counters.scrapes);
    counter(kCollections, counters.collections);
    counter(kCollectionErrors, counters.collectionErrors);
    writeExpositionEnd(out, dialect);
}

}  // namespace memstat
