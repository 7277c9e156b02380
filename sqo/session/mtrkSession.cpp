#include "mtrkSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/sqlca.h"
#include "engine/vrxapp.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkStatus.h"
#include "mtrkInternalPools.h"
#include "mtrkSignals.h"

namespace {

int32_t mtrkInitEnvironment(void) {
    const int32_t rc = sqleInitApplicationEnvironment(0, 0, 1, nullptr);
    if (rc != 0) {
        return mtrkLogFailure(MTRK_FID_MAIN, MTRK_PROBE_50,
                              "Error in call to sqleInitApplicationEnvironment.\nrc=", rc, true);
    }
    return 0;
}

// Puts back what the run changed, and returns the run's result: a restore
// that fails turns a success into MTRK_RC_RECORDED, so that the run does not claim to
// have left the registry as it found it. The signals are held meanwhile:
// once the old dispositions are back, a signal would no longer restore the
// registry, and one that came before the restore finished would leave it
// set.
int32_t mtrkShutdown(int32_t result) {
    mtrkBlockRunSignals();
    mtrkPutBackSignalHandlers();
    if (gMemTrkChanged == 1) {
        const int32_t rc = mtrkRestoreInternalPools(gSavedMemTrk);
        if (rc != 0) {
            (void)mtrkLogFailure(MTRK_FID_RESTORE_INTERNAL_POOLS, MTRK_PROBE_100,
                                 "Error in call to sqloPRegValuePE.\nrc=", rc, true);
            if (result == 0) {
                result = MTRK_RC_RECORDED;
            }
        }
    }
    mtrkUnblockRunSignals();
    return result;
}

}  // namespace

void mtrkOpenStandardDescriptors(void) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower descriptors are open by now, so the lowest free one,
        // which open takes, is fd.
        (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

int32_t mtrkBeginRun(uint32_t requests) {
    gMemTrkChanged = 0;
    mtrkForgetLastFailure();
    int32_t result = mtrkInitEnvironment();
    if (result == 0 && (requests & MTRK_RUN_SIGNAL_HANDLERS) != 0) {
        mtrkInstallSignalHandlers();
    }
    if (result == 0 && (requests & MTRK_RUN_EXPOSE_POOLS) != 0) {
        result = mtrkExposeForRun();
    }
    return result;
}

// Sets the registry variable for the run. The signals stay held until the
// flag says that a restore is due, so that no signal can end the run with
// the variable set and the flag still clear.
int32_t mtrkExposeForRun(void) {
    mtrkBlockRunSignals();
    const int32_t result = mtrkExposeInternalPools(gSavedMemTrk);
    if (result == 0 && mtrkExposureChangedRegistry(gSavedMemTrk)) {
        gMemTrkChanged = 1;
    }
    mtrkUnblockRunSignals();
    return result;
}

int32_t mtrkEndRun(int32_t result, MtrkStatusExplainer explain) {
    result = mtrkShutdown(result);
    explain(result);
    return result;
}

void mtrkExplainStatus(int32_t status) {
    if (status == MTRK_RC_RECORDED) {
        (void)mtrkReportLastFailure();
    } else if (status == SQLC_BUFFER_TOO_SMALL) {
        (void)mtrkReportSqlCode(SQLC_BUFFER_TOO_SMALL);
    }
}
