#include "common/export.h"
#include "common/guarded.h"
#include "common/instance.h"
#include "common/poolTable.h"
#include "vrxsys.h"

// Without the instance, the table's own highest identifier.
extern "C" VRX_EXPORT uint32_t sqloGetMaxMemPoolID(void) {
    return standin::guarded("sqloGetMaxMemPoolID", standin::poolTableSize() - 1, [] {
        return standin::currentInstance().maxPoolId.value_or(standin::poolTableSize() - 1);
    });
}

// An identifier beyond the table still gets a text: callers print what they
// are given and must never be handed a null pointer.
extern "C" VRX_EXPORT const char* sqloGetMemPoolName(uint32_t poolId) {
    return standin::guarded("sqloGetMemPoolName", "unknown", [=] {
        const standin::PoolTableEntry* entry = standin::poolTableEntry(poolId);
        return entry != nullptr ? entry->name : "unknown";
    });
}

extern "C" VRX_EXPORT const char* sqloGetMemPoolDescription(uint32_t poolId) {
    return standin::guarded("sqloGetMemPoolDescription", "Unknown Heap", [=] {
        const standin::PoolTableEntry* entry = standin::poolTableEntry(poolId);
        return entry != nullptr ? entry->description : "Unknown Heap";
    });
}
