#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "common/environmentWatch.h"
#include "common/fixedText.h"
#include "common/instance.h"
#include "common/instanceReader.h"
#include "common/keptInstance.h"
#include "common/regularFile.h"

namespace standin {

namespace {

// The settings that services answer from, with what they were found for.
// Made under the lock and never changed afterwards.
struct Settings {
    std::string dir;
    uint64_t generation = 0;  // of the kept read they were copied from
    Instance instance;
    EnvironmentWatch environment;
    uint64_t requests = 0;  // vrxStandinInstanceRequests() when made
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What a signal handler may learn about the instance without reading files:
// the registry write fault of the instance.json last loaded, with the file's
// identity at that time. Two slots, so that a handler interrupting a publish
// still reads a whole one.
struct Published {
    char dir[PATH_MAX];
    bool exists;
    struct stat fileStat;
    std::optional<int32_t> registryWrite;
};
Published gPublished[2];
std::atomic<int> gPublishedSlot{-1};

void publish(const std::filesystem::path& dir, bool exists, const struct stat& st,
             const Instance& instance) {
    if (dir.native().size() >= PATH_MAX)
        return;
    int slot = gPublishedSlot.load() == 0 ? 1 : 0;
    Published& p = gPublished[slot];
    std::memcpy(p.dir, dir.c_str(), dir.native().size() + 1);
    p.exists = exists;
    p.fileStat = st;
    p.registryWrite = instance.faults.registryWrite;
    gPublishedSlot.store(slot);
}

// Whether the file names `word` anywhere, read in stack-sized chunks.
bool fileMentions(const char* path, const char* word) {
    // A FIFO must not block the open, nor a device feed the loop forever.
    struct stat st {};
    int fd = openRegularFile(path, O_RDONLY, &st);
    if (fd < 0)
        return false;
    size_t wordLength = std::strlen(word);
    char chunk[4096];
    size_t kept = 0;  // bytes carried over from the previous chunk
    bool found = false;
    for (;;) {
        ssize_t n = read(fd, chunk + kept, sizeof chunk - kept);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_t size = kept + static_cast<size_t>(n);
        for (size_t i = 0; !found && i + wordLength <= size; ++i) {
            found = std::memcmp(chunk + i, word, wordLength) == 0;
        }
        if (found)
            break;
        kept = size < wordLength - 1 ? size : wordLength - 1;
        std::memmove(chunk, chunk + size - kept, kept);
    }
    close(fd);
    return found;
}

}  // namespace

std::optional<int32_t> registryWriteFault(const char* dir) {
    char file[PATH_MAX + 32];
    FixedText path(file, sizeof file);
    path.add(dir).add("/instance.json");
    if (path.overflow())
        return std::nullopt;
    struct stat st {};
    bool exists = stat(file, &st) == 0;
    int slot = gPublishedSlot.load();
    if (slot >= 0) {
        const Published& p = gPublished[slot];
        if (std::strcmp(p.dir, dir) == 0 && p.exists == exists &&
            (!exists || sameFile(p.fileStat, st))) {
            return p.registryWrite;
        }
    }
    if (!exists || !fileMentions(file, "registryWrite"))
        return std::nullopt;
    return currentInstance().faults.registryWrite;
}

const Instance& currentInstance() {
    // Services ask for every pool and message: between two requests of the
    // client library, and while the environment stays as it was, a call
    // costs neither a lock nor a file system call.
    // Never destroyed: services may still be called from other libraries'
    // destructors while this one's statics are already gone.
    static auto& current = *new std::atomic<const Settings*>{nullptr};
    if (const Settings* settings = current.load(std::memory_order_acquire);
        settings != nullptr && settings->requests == vrxStandinInstanceRequests() &&
        settings->environment.unchanged()) {
        return settings->instance;
    }

    static std::mutex& mutex = *new std::mutex;
    // The settings made before stay alive until the next are made, so that
    // a reference taken by a caller survives a change found by a service it
    // calls.
    static auto& previous = *new std::unique_ptr<const Settings>;
    std::lock_guard lock(mutex);
    auto made = std::make_unique<Settings>();
    made->requests = vrxStandinInstanceRequests();
    made->environment.look();
    char dir[PATH_MAX];
    // Without an instance directory there is no file, and the defaults hold.
    if (instanceDirectoryPath(dir, sizeof dir)) {
        made->dir = dir;
        std::shared_ptr<const KeptInstance> kept = keptInstance(dir);
        made->generation = kept->generation;
        if (kept->valid)
            made->instance = kept->settings;
        const Settings* before = current.load();
        if (before == nullptr || before->dir != made->dir ||
            before->generation != made->generation) {
            publish(dir, kept->stamp.exists, kept->stamp.st, made->instance);
        }
    }
    const Settings* settings = made.release();
    previous.reset(current.exchange(settings, std::memory_order_acq_rel));
    return settings->instance;
}

}  // namespace standin
