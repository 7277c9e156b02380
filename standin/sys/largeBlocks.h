// The memory behind the engine's blocks. Small ones come from malloc. Large
// ones (a snapshot buffer) are asked of the kernel with their pages made
// present in one call, rather than a page fault for every page as they are
// first written, and go back to it at once when released, so that a client
// that lets go of a snapshot holds none of its memory afterwards.
#pragma once

#include <cstddef>

namespace standin {

// Null when there is no memory. `size` 0 still gives a distinct address.
void* obtainMemory(size_t size);
// `size` as it was obtained.
void giveBackMemory(void* block, size_t size);

}  // namespace standin
