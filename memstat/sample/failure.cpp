#include "sample/failure.h"

#include <cstdio>

#include "engine/sqlca.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkStatus.h"

namespace memstat {

void explainStatus(int32_t status) {
    if (status == MTRK_RC_RECORDED && gLastRc == 0)
        // The monitor layer passes a refused snapshot block up unrecorded;
        // the engine would explain a code of 0, which says nothing.
        std::fputs("vrxmemstat: the engine's memory service refused a block for a snapshot\n",
                   stderr);
    else if (status == MTRK_RC_RECORDED)
        (void)mtrkReportLastFailure();
    else if (status == SQLC_BUFFER_TOO_SMALL)
        (void)mtrkReportSqlCode(SQLC_BUFFER_TOO_SMALL);
    // Any other status was explained by a message the monitor layer printed.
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
