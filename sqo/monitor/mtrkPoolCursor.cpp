#include "monitor/mtrkPoolCursor.h"

#include "engine/vrxapp.h"
#include "monitor/mtrkRegion.h"
#include "monitor/mtrkStream.h"

// What the examination of one pool element tells besides 0 and the
// damage: a pool to pass over.
static constexpr int32_t MTRK_POOL_LEFT_OUT = 3;

bool mtrkIsKnownPoolId(uint32_t id, uint32_t maxPoolId) {
    return id <= maxPoolId;
}

// The pool element that the cursor stands on.
static int32_t mtrkExaminePool(const MtrkPoolCursor* cursor, MtrkPool* pool) {
    pool->data = cursor->data;
    pool->length = mtrkPoolLength(cursor->size, cursor->remaining);
    pool->id = 0;
    if (pool->length <= MON_HEADER_SIZE ||
        mtrkGetPoolId(pool->data, pool->length, &pool->id) != 0) {
        return MTRK_POOL_DAMAGED;
    }
    // Pools the engine does not know by name (internal pools of another
    // build, say) are left out without a word, as if they were not there.
    if (!mtrkIsKnownPoolId(pool->id, cursor->maxPoolId)) {
        return MTRK_POOL_LEFT_OUT;
    }
    return 0;
}

// Moves the cursor to the pool element after the one it stands on; false
// when there is none.
static bool mtrkStepToNextPool(MtrkPoolCursor* cursor) {
    return mtrkFindNextPool(cursor->header, cursor->remaining, &cursor->header, &cursor->data,
                            &cursor->remaining, &cursor->size) == 0;
}

int32_t mtrkOpenPoolCursor(MtrkPoolCursor* cursor, const char* start, uint32_t length,
                           uint32_t maxPoolId) {
    cursor->header = nullptr;
    cursor->data = nullptr;
    cursor->remaining = 0;
    cursor->size = 0;
    cursor->maxPoolId = maxPoolId;
    int32_t rc = mtrkFindNextPool(start, length, &cursor->header, &cursor->data, &cursor->remaining,
                                  &cursor->size);
    cursor->pending = rc == 0 ? 1 : 0;
    cursor->ended = rc == 0 ? 0 : 1;
    return rc;
}

int32_t mtrkNextKnownPool(MtrkPoolCursor* cursor, MtrkPool* pool) {
    int32_t rc = MTRK_POOL_LEFT_OUT;
    while (rc == MTRK_POOL_LEFT_OUT) {
        if (cursor->ended || (!cursor->pending && !mtrkStepToNextPool(cursor))) {
            cursor->ended = 1;
            return MTRK_POOL_END;
        }
        cursor->pending = 0;
        rc = mtrkExaminePool(cursor, pool);
    }
    if (rc == MTRK_POOL_DAMAGED) {
        cursor->ended = 1;
    }
    return rc;
}
