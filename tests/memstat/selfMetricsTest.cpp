// The exporter's metrics about itself: every series there, with the values
// that the process has, in either dialect; /proc/self/stat read as proc(5)
// lays it out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporter/buildInfo.h"
#include "exporter/selfMetrics.h"
#include "expositionCheck.h"

namespace memstat::test {
namespace {

std::string selfMetrics(Dialect dialect, const ExporterCounters& counters,
                        const ConstantLabels& labels = {}) {
    TextOut out(TextOut::kInMemory);
    writeSelfMetrics(out, dialect, counters, labels);
    return out.text();
}

// Each sample's value by its name and labels.
std::map<std::string, std::string> valuesOf(const std::string& exposition) {
    std::map<std::string, std::string> values;
    std::istringstream lines(exposition);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            continue;
        const size_t space = line.rfind(' ');
        values[line.substr(0, space)] = line.substr(space + 1);
    }
    return values;
}

double number(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto it = values.find(name);
    if (it == values.end()) {
        ADD_FAILURE() << name << " is missing";
        return -1;
    }
    return std::stod(it->second);
}

int64_t openFdsNow() {
    int64_t count = 0;
    // Like the writer, counts the descriptor that lists them.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(SelfMetrics, AreValidInBothDialectsAndOnlyOpenMetricsEndsWithEof) {
    ExporterCounters counters;
    const std::string text = selfMetrics(Dialect::Text, counters);
    const std::string openMetrics = selfMetrics(Dialect::OpenMetrics, counters);
    EXPECT_EQ(expositionError(text, false), "") << text;
    EXPECT_EQ(expositionError(openMetrics, true), "") << openMetrics;
    EXPECT_EQ(text.find("# EOF"), std::string::npos);
    for (const std::string_view head : {
             "# TYPE vrx_memstat_build info\n",
             "# TYPE process_cpu_seconds counter\n# UNIT process_cpu_seconds seconds\n"
             "# HELP process_cpu_seconds Total user and system CPU time spent in seconds.\n",
             "# TYPE vrx_memstat_scrapes counter\n",
             "# TYPE process_resident_memory_bytes gauge\n"
             "# UNIT process_resident_memory_bytes bytes\n",
         }) {
        EXPECT_NE(openMetrics.find(head), std::string::npos) << head;
    }
    EXPECT_NE(text.find("# TYPE vrx_memstat_build_info gauge\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE process_cpu_seconds_total counter\n"), std::string::npos);
}

TEST(SelfMetrics, SayWhatTheProcessHasAndWhatWasCounted) {
    ExporterCounters counters;
    counters.scrapes = 7;
    counters.collections = 5;
    counters.collectionErrors = 2;
    const int64_t fdsBefore = openFdsNow();
    int pipes[4][2];
    for (auto& pipe : pipes)
        ASSERT_EQ(::pipe(pipe), 0);
    for (const Dialect dialect : {Dialect::Text, Dialect::OpenMetrics}) {
        const auto values = valuesOf(selfMetrics(dialect, counters));
        EXPECT_EQ(number(values, "process_open_fds"), static_cast<double>(fdsBefore + 8));
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(values.at("process_max_fds"), std::to_string(limit.rlim_cur));
        EXPECT_GT(number(values, "process_resident_memory_bytes"), 1 << 20);
        EXPECT_GE(number(values, "process_virtual_memory_bytes"),
                  number(values, "process_resident_memory_bytes"));
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const double start = number(values, "process_start_time_seconds");
        EXPECT_LE(start, now + 1);
        EXPECT_GT(start, now - 3600);
        const double cpu = number(values, "process_cpu_seconds_total");
        EXPECT_GE(cpu, 0);
        EXPECT_LE(cpu, std::thread::hardware_concurrency() * (now - start) + 1)
            << "no more than every processor for as long as the process ran";
        EXPECT_EQ(values.at("vrx_memstat_scrapes_total"), "7");
        EXPECT_EQ(values.at("vrx_memstat_collections_total"), "5");
        EXPECT_EQ(values.at("vrx_memstat_collection_errors_total"), "2");
        EXPECT_EQ(values.at("vrx_memstat_build_info{version=\"" + std::string(buildVersion()) +
                            "\",revision=\"" + std::string(buildRevision()) + "\"}"),
                  "1");
    }
    for (auto& pipe : pipes) {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    const auto values = valuesOf(selfMetrics(Dialect::Text, counters));
    EXPECT_EQ(number(values, "process_open_fds"), static_cast<double>(fdsBefore));
}

TEST(SelfMetrics, EverySampleCarriesTheConstantLabelsFirst) {
    ConstantLabels labels;
    ASSERT_EQ(labels.add("engine_instance=prod1"), "");
    ASSERT_EQ(labels.add("site=x"), "");
    const std::string constant = "engine_instance=\"prod1\",site=\"x\"";
    ExporterCounters counters;
    counters.scrapes = 3;
    for (const Dialect dialect : {Dialect::Text, Dialect::OpenMetrics}) {
        const std::string exposition = selfMetrics(dialect, counters, labels);
        EXPECT_EQ(expositionError(exposition, dialect == Dialect::OpenMetrics), "") << exposition;
        const auto values = valuesOf(exposition);
        // The same series as without labels, each with them.
        EXPECT_EQ(values.size(), valuesOf(selfMetrics(dialect, counters)).size());
        for (const auto& [series, value] : values) {
            const size_t brace = series.find('{');
            ASSERT_NE(brace, std::string::npos) << series;
            EXPECT_EQ(series.compare(brace + 1, constant.size(), constant), 0) << series;
        }
        EXPECT_EQ(values.at("vrx_memstat_scrapes_total{" + constant + "}"), "3");
        EXPECT_TRUE(values.contains("process_open_fds{" + constant + "}"));
        EXPECT_EQ(values.at("vrx_memstat_build_info{" + constant + ",version=\"" +
                            std::string(buildVersion()) + "\",revision=\"" +
                            std::string(buildRevision()) + "\"}"),
                  "1");
    }
}

TEST(SelfMetrics, CpuTimeGrowsWithWork) {
    ExporterCounters counters;
    const double before =
        number(valuesOf(selfMetrics(Dialect::Text, counters)), "process_cpu_seconds_total");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    volatile uint64_t spin = 0;
    while (std::chrono::steady_clock::now() < until)
        spin = spin + 1;
    const double after =
        number(valuesOf(selfMetrics(Dialect::Text, counters)), "process_cpu_seconds_total");
    EXPECT_GE(after - before, 0.1);
}

TEST(BuildInfo, NamesAVersionAndARevision) {
    EXPECT_FALSE(buildVersion().empty());
    const std::string revision(buildRevision());
    EXPECT_TRUE(revision == "unknown" ||
                (revision.size() >= 4 &&
                 revision.find_first_not_of("0123456789abcdef") == std::string::npos))
        << revision;
}

TEST(ParseProcessStat, CountsTheFieldsFromTheLastParenthesis) {
    // proc(5): pid (comm) state ppid pgrp session tty_nr tpgid flags minflt
    // cminflt majflt cmajflt utime stime ... starttime vsize rss ...
    const std::string after =
        " S 1 2 3 4 5 6 7 8 9 10 111 222 13 14 15 16 17 18 333 444000 555 18446744073709551615 "
        "0 0\n";
    for (const std::string comm : {"(vrxmemstat)", "(a b) c)", "(()", "(x) S 9 9 9)"}) {
        const auto stat = parseProcessStat("4242 " + comm + after);
        ASSERT_TRUE(stat) << comm;
        EXPECT_EQ(stat->userTicks, 111u) << comm;
        EXPECT_EQ(stat->systemTicks, 222u);
        EXPECT_EQ(stat->startTicks, 333u);
        EXPECT_EQ(stat->virtualBytes, 444000u);
        EXPECT_EQ(stat->residentPages, 555u);
    }
    for (const std::string& bad : std::vector<std::string>{
             "",
             "4242 vrxmemstat S 1",
             "4242 (x" + after,
             "4242 (x) S 1 2 3",
             "4242 (x) S 1 2 3 4 5 6 7 8 9 10 eleven 222 13 14 15 16 17 18 333 444000 555\n",
             "4242 (x) S 1 2 3 4 5 6 7 8 9 10 111 222 13 14 15 16 17 18 333 444000 -5\n",
         }) {
        EXPECT_FALSE(parseProcessStat(bad)) << bad;
    }
}

}  // namespace
}  // namespace memstat::test
