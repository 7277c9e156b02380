// A walk over the pool elements of one region by the engine's rule for
// them: a pool element without its id damages the stream, and a pool whose
// id is above the engine's maximum is left out, as if it were not there.
#pragma once

#include <cstdint>

// A pool that the walk hands out: its data, their length (kept inside the
// region) and its id.
struct MtrkPool {
    const char* data;
    uint32_t length;
    uint32_t id;
};

struct MtrkPoolCursor {
    // The pool element found last, its size and the bytes from its header
    // to the region's end, as mtrkFindNextPool leaves them.
    const char* header;
    const char* data;
    uint32_t remaining;
    uint32_t size;
    // Pools with a higher id are left out.
    uint32_t maxPoolId;
    // Whether the element found last is still to be examined, and whether
    // the walk is over.
    uint8_t pending;
    uint8_t ended;
};

// mtrkNextKnownPool's answers besides 0 (a pool handed out).
constexpr int32_t MTRK_POOL_END = 1;
// A pool element without its id: the stream is damaged and the walk ends.
constexpr int32_t MTRK_POOL_DAMAGED = 2;

// Starts a walk over the pools of the region; 0 when the region holds a
// pool element (known or not), 1 when it holds none.
int32_t mtrkOpenPoolCursor(MtrkPoolCursor* cursor, const char* start, uint32_t length,
                           uint32_t maxPoolId);

// The next pool whose id is at most the cursor's maximum: 0, MTRK_POOL_END
// or MTRK_POOL_DAMAGED. After the end or the damage every call answers
// MTRK_POOL_END and reads nothing more.
int32_t mtrkNextKnownPool(MtrkPoolCursor* cursor, MtrkPool* pool);

// Whether the engine, whose highest pool id is `maxPoolId`, knows pool `id`.
bool mtrkIsKnownPoolId(uint32_t id, uint32_t maxPoolId);
