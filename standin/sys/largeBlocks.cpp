/*
 * Blocks under 4 MiB come from malloc, and larger ones from anonymous mappings rounded up to whole
 * pages. giveBackMemory must be given the size the block was obtained with, so that it takes the
 * same path and unmaps the same length.
 */
#include "sys/largeBlocks.h"

#include <sys/mman.h>

#include <cstdlib>

namespace standin {

namespace {

// Below this, malloc's own reuse of freed memory serves well.
constexpr size_t kLargeBlock = size_t{4} << 20;

size_t mappedLength(size_t size) {
    const size_t page = 4096;
    // 4 MiB + 1 byte rounds up to 1025 pages.
    return (size + page - 1) / page * page;
}

}  // namespace

void* obtainMemory(size_t size) {
    if (size < kLargeBlock)
        return std::malloc(size == 0 ? 1 : size);
    void* block = mmap(nullptr, mappedLength(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void giveBackMemory(void* block, size_t size) {
    if (size < kLargeBlock)
        std::free(block);
    else
        munmap(block, mappedLength(size));
}

}  // namespace standin
