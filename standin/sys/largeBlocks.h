// The memory behind the engine's blocks. Small ones come from malloc. Large
// ones (a snapshot buffer) are asked of the kernel with their pages made
// present in one call, rather than a page fault for every page as they are
// first written, and the last one released is kept for the next request that
// it fits: a client takes snapshots of about the same size one after the
// other.
#pragma once

#include <cstddef>

namespace standin {

// Null when there is no memory. `size` 0 still gives a distinct address.
void* obtainMemory(size_t size);
// `size` as it was obtained.
void giveBackMemory(void* block, size_t size);

}  // namespace standin
