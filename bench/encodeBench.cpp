// The stand-in engine's work for a snapshot: the one read of an instance's
// JSON text that a process keeps (bytes per second of text), the encoding of
// an application snapshot from that kept read in memory, and a take through
// the monitor's entry points while the file is unchanged (bytes per second
// of stream).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchEnvironment.h"
#include "benchStreams.h"
#include "common/keptInstance.h"
#include "common/monitorCall.h"
#include "engine/vrxapp.h"

namespace {

// Only the application count is set; every other count of the shape keeps its default.
standin::InstanceShape shapeOf(int64_t applications) {
    standin::InstanceShape shape;
    shape.applications = static_cast<uint64_t>(applications);
    return shape;
}

// The text is built once, before the timed loop. Each iteration reads it afresh into new settings
// and a new sink. The reported rate is bytes of text, and kept_MB is the memory held by the last
// read's kept pools.
void readInstance(benchmark::State& state) {
    const std::string json = bench::instanceText(shapeOf(state.range(0)));
    size_t kept = 0;
    for (auto _ : state) {
        standin::Instance settings;
        std::string error;
        standin::KeepingSink sink;
        if (!standin::readInstanceText(json, settings, sink, error))
            state.SkipWithError("the instance does not read");
        kept = sink.recorder.take().memoryBytes();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
    state.counters["json_MB"] = static_cast<double>(json.size()) / 1e6;
    state.counters["kept_MB"] = static_cast<double>(kept) / 1e6;
}

void encodeStream(benchmark::State& state) {
    const std::string json = bench::instanceText(shapeOf(state.range(0)));
    const standin::StreamScope scope{standin::SnapshotKind::Application, false};
    // The reference stream comes from the sizer-and-writer path. Only the replay of the kept read
    // into one reused buffer is timed, and the two must produce the same bytes.
    const std::string expected = bench::encodedStream(json, scope.kind);
    standin::Instance settings;
    std::string error;
    standin::KeepingSink sink;
    standin::readInstanceText(json, settings, sink, error);
    const standin::CompactPools pools = sink.recorder.take();
    std::string buffer(expected.size(), '\0');
    for (auto _ : state) {
        standin::StreamWriter writer(scope, buffer.data(), buffer.size());
        pools.replay(writer, scope.kind);
        // A replay that writes fewer bytes than the reference stream has means the kept read lost
        // part of the instance.
        if (writer.size() != buffer.size())
            state.SkipWithError("the instance does not encode");
    }
    // This runs after the loop, so it is not timed. The buffer holds the last iteration's bytes.
    if (buffer != expected)
        state.SkipWithError("the stream differs from one encoded as the text was read");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
    state.counters["stream_MB"] = static_cast<double>(buffer.size()) / 1e6;
}

// Writes the instance to a file of its own and points VRX_INSTANCE_DIR at its directory for the
// duration of the run. The old value is put back and the directory removed afterwards, so later
// benchmarks see the environment's instance.
void takeSnapshot(benchmark::State& state) {
    const std::filesystem::path dir = bench::environment().dir() / "take";
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "instance.json", std::ios::binary | std::ios::trunc);
        out << bench::instanceText(shapeOf(state.range(0)));
    }
    std::string saved = std::getenv("VRX_INSTANCE_DIR");
    setenv("VRX_INSTANCE_DIR", dir.c_str(), 1);

    standin::MonitorCall call(VRX_OBJ_APPLICATION);
    // The first estimate sizes the buffer before timing starts. Each timed iteration asks the size
    // again and then takes the snapshot, so the timing covers the whole exchange with the monitor.
    call.askSize();
    std::string buffer(call.estimate, '\0');
    for (auto _ : state) {
        if (call.askSize() != 0 || call.ca.sqlcode != 0 ||
            call.takeInto(buffer.data(), call.estimate) != 0 || call.ca.sqlcode != 0) {
            state.SkipWithError("the snapshot failed");
        }
    }
    setenv("VRX_INSTANCE_DIR", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
    // The rate is bytes of stream, counted from the estimate.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(call.estimate));
    state.counters["stream_MB"] = static_cast<double>(call.estimate) / 1e6;
}

// Each benchmark runs at 10^3, 10^4 and 10^5 applications, reported in milliseconds.
BENCHMARK(readInstance)
    ->ArgName("applications")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(encodeStream)
    ->ArgName("applications")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(takeSnapshot)
    ->ArgName("applications")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
