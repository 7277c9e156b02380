// The one read of instance.json that a process keeps (common/keptInstance.h).
// It lives here because every engine library loads this one: the trace
// flags are filled from it as the libraries load, and the client library
// and the system services find it already read.
#include "common/keptInstance.h"

#include <mutex>

#include "common/export.h"

namespace standin {

namespace {

std::shared_ptr<const KeptInstance> readKept(const char* dir) {
    static uint64_t reads = 0;  // under the caller's lock
    auto kept = std::make_shared<KeptInstance>();
    kept->dir = dir;
    kept->generation = ++reads;
    KeepingSink sink;
    kept->valid = readInstanceFile(dir, kept->settings, sink, kept->error, &kept->stamp);
    kept->sizes = sink.sizes();
    CompactPools pools = sink.recorder.take();
    if (kept->valid)
        kept->pools = std::move(pools);
    return kept;
}

}  // namespace

}  // namespace standin

extern "C" VRX_EXPORT void vrxStandinKeptInstance(
    const char* dir, std::shared_ptr<const standin::KeptInstance>* out) {
    // Never destroyed: a client may still take snapshots from static destructors.
    static std::mutex& mutex = *new std::mutex;
    static auto& kept = *new std::shared_ptr<const standin::KeptInstance>;
    std::lock_guard lock(mutex);
    // The file's status is looked at once per request; a file read within
    // the file system clock's tick of its last change is read again.
    if (kept == nullptr || kept->dir != dir ||
        !standin::stillCurrent((kept->dir + "/instance.json").c_str(), kept->stamp)) {
        // The old one goes before the new one is read, so that the two are
        // never held at once by this library.
        kept.reset();
        kept = standin::readKept(dir);
    }
    *out = kept;
}
