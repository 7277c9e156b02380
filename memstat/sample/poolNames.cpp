/*
 * Asks the engine once per id and caches the answer. A null becomes "", which poolLabel replaces
 * with "pool <id>".
 */
#include "sample/poolNames.h"

#include "engine/vrxsys.h"

namespace memstat {

const PoolName& PoolNames::of(uint32_t id) {
    auto [at, added] = known_.try_emplace(id);
    if (added) {
        const char* name = sqloGetMemPoolName(id);
        const char* description = sqloGetMemPoolDescription(id);
        at->second = {name != nullptr ? name : "", description != nullptr ? description : ""};
    }
    return at->second;
}

}  // namespace memstat
