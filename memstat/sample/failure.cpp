#include "sample/failure.h"

#include <cstdio>

#include "messages/mtrkMessages.h"
#include "messages/mtrkStatus.h"
#include "session/mtrkSession.h"

namespace memstat {

void explainStatus(int32_t status) {
    if (status == MTRK_RC_RECORDED && mtrkLastFailureCode() == 0)
        // The monitor layer passes a refused snapshot block up unrecorded;
        // the engine would explain a code of 0, which says nothing.
        std::fputs("vrxmemstat: the engine's memory service refused a block for a snapshot\n",
                   stderr);
    else
        mtrkExplainStatus(status);
    std::fflush(stdout);
}

void explainFailure(const CollectResult& result) {
    if (result.status == kDamaged)
        std::fprintf(stderr, "vrxmemstat: the monitor's data is damaged: %s\n",
                     result.damage.c_str());
    else
        explainStatus(result.status);
}

}  // namespace memstat
