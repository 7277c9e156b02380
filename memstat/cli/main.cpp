// vrxmemstat: the engine's memory pools as a table, JSON, CSV or the
// Prometheus format, once or sample after sample, or served to Prometheus
// over HTTP, over the monitor layer that vrxmtrk reports from.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "cli/formats.h"
#include "cli/options.h"
#include "exporter/buildInfo.h"
#include "exporter/exporter.h"
#include "live/liveTerminal.h"
#include "output/outputTarget.h"
#include "output/sampleFile.h"
#include "sample/collect.h"
#include "sample/failure.h"
#include "sample/filters.h"
#include "session/mtrkSession.h"

namespace memstat {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Takes the samples; a status of the monitor layer, or kDamaged / kExitFailed
// after printing why.
int32_t runSamples(const Options& o, const OutputTarget& target, int dataFd) {
    PoolNames names;
    TextOut out;
    const auto writer = makeWriter(o.write, out, names);
    SampleSink* sink = writer.get();
    std::optional<TopFilter> top;
    if (o.write.top && !ranksItself(o.write.format))
        sink = &top.emplace(*sink, *o.write.top, o.write.sort);
    std::optional<DeltaFilter> delta;
    if (o.write.delta)
        sink = &delta.emplace(*sink);
    SampleFile file = target.streamFd() >= 0 ? SampleFile({}, target.streamFd(), o.output)
                                             : SampleFile(target.replacePath(), dataFd);

    for (uint64_t sample = 1; sample <= o.count; ++sample) {
        const int fd = file.open();
        if (fd < 0) {
            std::fprintf(stderr, "vrxmemstat: %s\n", file.error().c_str());
            return kExitFailed;
        }
        out.reset(fd);
        const CollectResult result = collectSample(o.selection, *sink);
        if (result.status == kDamaged) {
            explainFailure(result);
            return kExitFailed;
        }
        if (result.status != 0)
            return result.status;
        if (!out.flush()) {
            std::fprintf(stderr, "vrxmemstat: cannot write the sample: %s\n",
                         std::strerror(out.error()));
            return kExitFailed;
        }
        if (!file.commit()) {
            std::fprintf(stderr, "vrxmemstat: %s\n", file.error().c_str());
            return kExitFailed;
        }
        // libstdc++ sleeps on after a handler that returns (nanosleep again
        // with the time left), so the interval is whole.
        if (sample < o.count)
            std::this_thread::sleep_for(std::chrono::milliseconds(o.intervalMs));
    }
    return 0;
}

// Runs `body` in a run of the monitor layer that asks for `requests`
// (MTRK_RUN_... bits), the body only once the run has begun, and explains what
// stopped the layer.
template <typename Body>
int32_t withMonitor(uint32_t requests, Body body) {
    int32_t result = mtrkBeginRun(requests);
    if (result == 0)
        result = body();
    return mtrkEndRun(result, explainStatus);
}

// The live view restores the terminal on an ending signal; the process then
// ends by that signal, as it would have without the view.
int runLiveView(const Options& o, int terminalFd) {
    LiveEnd end;
    const int32_t result = withMonitor(0, [&] {
        end = runLive(o.selection, o.intervalMs, terminalFd);
        return end.status;
    });
    if (end.signal != 0) {
        std::fflush(nullptr);
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return result == 0 ? 0 : kExitFailed;
}

int32_t exporterExit(ServeEnd end) {
    switch (end) {
        case ServeEnd::Stopped:
            return 0;
        case ServeEnd::BadConfiguration:
            return kExitUsage;
        case ServeEnd::Failed:
            break;
    }
    return kExitFailed;
}

int run(int argc, char** argv) {
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "vrxmemstat: %s\nTry 'vrxmemstat --help' for more information.\n",
                     parsed.error.c_str());
        return kExitUsage;
    }
    const Options& o = parsed.options;
    if (o.help || o.version) {
        if (o.help)
            std::fputs(kHelp, stdout);
        else
            std::printf("vrxmemstat %.*s\n", static_cast<int>(buildVersion().size()),
                        buildVersion().data());
        return std::fflush(stdout) == 0 ? 0 : kExitFailed;
    }

    if (o.live) {
        if (const std::string why = liveRefusal(); !why.empty()) {
            std::fprintf(stderr, "vrxmemstat: %s\n", why.c_str());
            return kExitUsage;
        }
    }

    // A path that cannot take samples is refused before the first one; it is
    // looked at while standard output is still the caller's, as
    // /dev/stdout names it.
    const OutputTarget target(o.output, STDOUT_FILENO);
    if (!target.error().empty()) {
        std::fprintf(stderr, "vrxmemstat: %s\n", target.error().c_str());
        return kExitUsage;
    }

    // The monitor layer explains what stops it on standard output, as
    // vrxmtrk prints it; here standard output carries the data or the live
    // view, so the explanations go to standard error and the data or the view
    // to a descriptor of its own.
    std::fflush(stdout);
    const int dataFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (dataFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("vrxmemstat: standard output");
        return kExitFailed;
    }
    if (o.live)
        return runLiveView(o, dataFd);

    // The exporter ends on SIGINT and SIGTERM by itself; as it may not
    // change the registry variable, it has nothing to put back.
    const bool listens = !o.exporter.listen.empty();
    const uint32_t requests =
        (listens ? 0 : MTRK_RUN_SIGNAL_HANDLERS) | (o.allPools ? MTRK_RUN_EXPOSE_POOLS : 0);
    int32_t exporterStatus = 0;  // not a status of the monitor layer
    const int32_t result = withMonitor(requests, [&] {
        if (!listens)
            return runSamples(o, target, dataFd);
        // A failed collection is a scrape's answer, not the end of the run.
        exporterStatus = exporterExit(serveMetrics(o.exporter, o.selection, o.write));
        return 0;
    });
    if (result == 0 && exporterStatus != 0)
        return exporterStatus;
    return result == 0 ? 0 : kExitFailed;
}

}  // namespace
}  // namespace memstat

int main(int argc, char** argv) {
    mtrkOpenStandardDescriptors();
    return memstat::run(argc, argv);
}
