// Reading instance.json in one streaming pass: the settings are kept, the
// pools are handed on to a sink as they are met and never held as a whole,
// so that the memory a read takes does not grow with the instance. The same
// pass decides whether the file is valid and words what is wrong with it:
// the path of a value that is wrong, the line and column of bad JSON.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "common/instance.h"

namespace standin {

// One pool as read. The buffer pool name lives as long as the sink call that
// receives the pool.
struct PoolRead {
    uint32_t id = 0;
    bool hasCurrent = false;
    bool hasMaximum = false;
    bool hasHighWater = false;
    bool hasBufferPool = false;
    int64_t current = 0;
    int64_t maximum = 0;
    int64_t highWater = 0;
    std::string_view bufferPool;
};

// A database, an application or a private memory section with its pools.
// `name` is a database's own name or an application's database.
struct SectionRead {
    uint32_t number = 0;
    std::string_view name;
    std::span<const PoolRead> pools;
};

enum class PoolList { Instance, Databases, Applications, PrivateMemory };

// Receives the pools of an instance in file order: the instance's own pools
// in batches, every section whole, the end of each list that the file has,
// and the end of a valid file. A file found wrong after some of its pools
// were handed on gets no endDocument().
class InstanceSink {
  public:
    virtual ~InstanceSink() = default;
    virtual void instancePools(std::span<const PoolRead> /*pools*/) {}
    virtual void section(PoolList /*list*/, const SectionRead& /*section*/) {}
    virtual void endList(PoolList /*list*/) {}
    virtual void endDocument() {}
};

// How a read saw instance.json: whether it existed, its status, and the file
// system clock just before the read began.
struct FileStamp {
    bool exists = false;
    struct stat st {};
    timespec readStart{};
};

// Whether `path` certainly still holds what `stamp` saw: the same file with
// the same size and times, and no later change that the times could hide.
// File times come from a clock that ticks every few milliseconds, so a file
// that was read within the tick of its last change might change again
// without its times showing it; such a file is never taken as unchanged.
bool stillCurrent(const char* path, const FileStamp& stamp);

// Reads the text of an instance.json: true with `settings` holding
// everything but the pool lists (left empty) and the pools handed to `sink`;
// false with `error` saying what is wrong, as loadInstance words it.
bool readInstanceText(std::string_view text, Instance& settings, InstanceSink& sink,
                      std::string& error);

// The same for <dir>/instance.json, read a buffer at a time. `stamp` (may
// be null) receives how the file was seen.
bool readInstanceFile(const char* dir, Instance& settings, InstanceSink& sink, std::string& error,
                      FileStamp* stamp);

}  // namespace standin
