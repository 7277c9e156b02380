// The instance as this process last read it: one read of instance.json,
// kept while the file certainly stays as it was read, and shared by the
// libraries as they load, the client library's set-up, size estimates and
// takes, and the system services' settings. An edited file is read again
// at the next request that asks for it.
#pragma once

#include <memory>
#include <string>

#include "common/compactPools.h"
#include "common/instance.h"
#include "common/instanceReader.h"
#include "common/streamSizes.h"

namespace standin {

struct KeptInstance {
    std::string dir;
    uint64_t generation = 0;  // one more for every read the process makes
    FileStamp stamp;
    bool valid = false;
    std::string error;  // why not, as loadInstance words it
    Instance settings;  // without the pool lists
    StreamSizes sizes;
    CompactPools pools;  // empty when not valid
};

// What the one read is handed: it sizes the streams and keeps the pools in
// the same pass.
class KeepingSink final : public StreamSizer {
  public:
    void instancePools(std::span<const PoolRead> pools) override {
        StreamSizer::instancePools(pools);
        recorder.instancePools(pools);
    }
    void section(PoolList list, const SectionRead& section) override {
        StreamSizer::section(list, section);
        recorder.section(list, section);
    }
    void endList(PoolList list) override { recorder.endList(list); }
    void endDocument() override { recorder.endDocument(); }

    CompactRecorder recorder;
};

}  // namespace standin

// Kept by the trace library, which every other one loads (not part of the
// engine's interface): the instance in `dir`, read afresh unless the kept
// one is of `dir` and its file is still the one read.
extern "C" void vrxStandinKeptInstance(const char* dir,
                                       std::shared_ptr<const standin::KeptInstance>* out);

namespace standin {

inline std::shared_ptr<const KeptInstance> keptInstance(const char* dir) {
    std::shared_ptr<const KeptInstance> kept;
    vrxStandinKeptInstance(dir, &kept);
    return kept;
}

}  // namespace standin
