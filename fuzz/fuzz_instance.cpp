// Arbitrary bytes as instance.json: the reader must end on every text,
// without a sanitizer report however deep or broken it is, and either
// accept it, having handed on whole sections and the end of the document,
// or refuse it with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/instance.h"
#include "common/instanceReader.h"

namespace {

// Touches every pool handed on, so that a buffer pool name pointing to
// storage already gone shows.
class Toucher final : public standin::InstanceSink {
  public:
    void instancePools(std::span<const standin::PoolRead> pools) override { touch(pools); }
    void section(standin::PoolList, const standin::SectionRead& section) override {
        sum_ += section.name.size() + section.number;
        touch(section.pools);
    }
    void endDocument() override { ended = true; }

    bool ended = false;

  private:
    void touch(std::span<const standin::PoolRead> pools) {
        for (const standin::PoolRead& pool : pools) {
            sum_ += pool.id + static_cast<uint64_t>(pool.current);
            for (char c : pool.bufferPool)
                sum_ += static_cast<unsigned char>(c);
        }
    }
    uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    standin::Instance settings;
    Toucher sink;
    std::string error;
    bool valid = standin::readInstanceText(text, settings, sink, error);
    if (valid != error.empty() || valid != sink.ended)
        std::abort();
    if (!valid && error.rfind("instance.json: ", 0) != 0)
        std::abort();
    // The whole lists, kept, come from the same reading.
    standin::Instance whole;
    std::string again;
    if (standin::parseInstance(text, whole, again) != valid || again != error)
        std::abort();
    return 0;
}
