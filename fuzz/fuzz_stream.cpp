// Arbitrary bytes as a snapshot block, through the reports' own printers:
// the pool list of the whole stream and of every section, the section
// headings, and each application's database pool; and through vrxmemstat's
// walk of every scope, its filters and two writers. Every search, iteration and
// read must stay inside the block and end, whatever the bytes say.
//
// The printers write to standard output, which goes to /dev/null, and fetch
// their texts from the engine's message service. fuzz/fuzz_stream.options
// turns off libFuzzer's leak check after each input, as for fuzz_options:
// the engine's memory tracker keeps every message fetch's released blocks.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/formats.h"
#include "harnessEngine.h"
#include "messages/mtrkMessages.h"
#include "monitor/mtrkRegion.h"
#include "monitor/mtrkStream.h"
#include "mtrkOptions.h"
#include "reports/mtrkPoolList.h"
#include "reports/mtrkReports.h"
#include "sample/collect.h"
#include "sample/filters.h"

namespace {

// A damaged pool leaves a record in the diagnostic log; it is emptied after
// this many inputs so that a long run does not fill the disk.
constexpr uint32_t kInputsPerLog = 10000;
uint32_t gInputs = 0;

// Columns of current sizes; lines of maximum sizes with totals; columns of
// high-water marks with the internal pools' labels.
MtrkOptions optionSet(int which) {
    MtrkOptions options;
    mtrkSetDefaultOptions(&options);
    options.verbose = which == 1;
    options.maximum = which == 1;
    options.highWater = which == 2;
    options.allPools = which == 2;
    return options;
}

// The sections of one kind, each printed as its report prints it; the
// database pool of an application is looked up in the same block.
void printSections(const char* stream, uint32_t streamLength, uint16_t id,
                   const MtrkOptions& options) {
    char heldName[MTRK_TEXT_SIZE];
    heldName[0] = '\0';
    // A held name cut to its buffer must compare as the cut copy.
    char shortName[4] = "";
    const char* section;
    const char* data;
    uint32_t remaining = 0;
    int32_t found = mtrkFindNextElement(stream, streamLength, &section, &data, &remaining, id);
    while (found == 0) {
        uint32_t length = mtrkSectionLength(section, remaining);
        int64_t total = 0;
        uint8_t changed = 0;
        if (id == MON_APPLICATION) {
            mtrkRefreshName(data, length, heldName, sizeof heldName, &changed);
            mtrkRefreshName(data, length, shortName, sizeof shortName, &changed);
            mtrkPrintApplicationHeading(data, length);
            mtrkPrintDatabasePool(stream, streamLength, &options, heldName, &total);
        } else if (id == MON_PRIVATE_MEMORY) {
            mtrkPrintPrivateMemoryHeading(data, length);
        }
        mtrkPrintPoolList(data, length, &options, id == MON_DATABASE, &total);
        found = mtrkFindNextElement(data, remaining, &section, &data, &remaining, id);
    }
}

void printStream(const char* stream, uint32_t length, const MtrkOptions& options) {
    int64_t total = 0;
    mtrkPrintPoolList(stream, length, &options, false, &total);
    for (uint16_t id : {MON_DATABASE, MON_APPLICATION, MON_PRIVATE_MEMORY}) {
        printSections(stream, length, id, options);
    }
}

// vrxmemstat's walk of the block as each scope's snapshot, twice, so that
// the second sample is compared with the first, into the JSON writer; then
// once into the Prometheus writer, which sums and ranks on its own; then
// twice into the HTML writer, which lays out the sample and charts the two.
// All write to /dev/null.
void walkAsMemstat(const char* stream, uint32_t length) {
    using namespace memstat;
    static PoolNames names;
    static const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    TextOut out(devNull);
    const Selection everything;
    const auto walk = [&](SampleSink& sink, int samples) {
        for (int sample = 0; sample < samples; ++sample) {
            sink.beginSample({});
            for (Scope scope : kScopes) {
                sink.beginScope(scope);
                if (walkSnapshot(scope, stream, length, everything, sink).status == 0)
                    sink.endScope(scope);
            }
            sink.endSample();
        }
    };
    const auto json = makeWriter({.format = Format::Jsonl, .delta = true}, out, names);
    TopFilter top(*json, 2, SortKey::HighWater);
    DeltaFilter delta(top);
    walk(delta, 2);
    walk(
        *makeWriter({.format = Format::Prometheus, .top = 2, .sort = SortKey::Maximum}, out, names),
        1);
    walk(
        *makeWriter({.format = Format::Html, .sort = SortKey::HighWater, .samples = 2}, out, names),
        2);
    (void)out.flush();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    harnessPrepareEngine("stream");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    // Exactly the input's size, so that any read past it is caught.
    std::unique_ptr<char[]> block(new char[size]);
    if (size != 0) {
        memcpy(block.get(), bytes, size);
    }
    auto blockSize = static_cast<uint32_t>(size);
    uint32_t length = mtrkStreamLength(block.get(), blockSize);

    for (int which = 0; which < 3; ++which) {
        const MtrkOptions options = optionSet(which);
        printStream(block.get(), length, options);
        // A region that is the whole block, whatever its first element says.
        if (length != blockSize) {
            printStream(block.get(), blockSize, options);
        }
    }
    walkAsMemstat(block.get(), length);
    if (++gInputs % kInputsPerLog == 0) {
        harnessClearLog();
    }
    return 0;
}
