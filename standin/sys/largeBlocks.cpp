#include "sys/largeBlocks.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>

namespace standin {

namespace {

// Below this, malloc's own reuse of freed memory serves well.
constexpr size_t kLargeBlock = size_t{4} << 20;

struct KeptBlock {
    void* address = nullptr;
    size_t length = 0;
};

std::mutex& gKeptMutex = *new std::mutex;
KeptBlock gKept;

size_t mappedLength(size_t size) {
    const size_t page = 4096;
    return (size + page - 1) / page * page;
}

// The kept block serves a request that it holds without wasting more than
// half of itself; otherwise it goes.
void* reuseKept(size_t length) {
    std::lock_guard lock(gKeptMutex);
    KeptBlock kept = gKept;
    gKept = KeptBlock{};
    if (kept.address == nullptr)
        return nullptr;
    if (kept.length >= length && kept.length / 2 <= length)
        return kept.address;
    munmap(kept.address, kept.length);
    return nullptr;
}

}  // namespace

void* obtainMemory(size_t size) {
    if (size < kLargeBlock)
        return std::malloc(size == 0 ? 1 : size);
    size_t length = mappedLength(size);
    if (void* kept = reuseKept(length))
        return kept;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void giveBackMemory(void* block, size_t size) {
    if (size < kLargeBlock) {
        std::free(block);
        return;
    }
    KeptBlock released{block, mappedLength(size)};
    {
        std::lock_guard lock(gKeptMutex);
        std::swap(released, gKept);
    }
    if (released.address != nullptr)
        munmap(released.address, released.length);
}

}  // namespace standin
