#include "engine/vrxapp.h"
#include "messages/mtrkFunctionIds.h"
#include "messages/mtrkMessageNumbers.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkTrace.h"
#include "monitor/mtrkStream.h"
#include "reports/mtrkPoolList.h"
#include "reports/mtrkReports.h"
#include "reports/mtrkSectionReport.h"

namespace {

// One database section; 1 when it has no name.
int32_t printDatabase(const MtrkSectionReport* report, const char* data, uint32_t length) {
    // Cleared for every section, so that a short name never carries the
    // tail of a longer one before it.
    char name[MTRK_TEXT_SIZE] = {};
    if (mtrkGetString(MON_DATABASE_NAME, data, length, name, sizeof name) != 0) {
        return 1;
    }
    int32_t rc = mtrkPrintHeading(MSG_DATABASE_HEADING, name);
    if (rc == 0) {
        rc = mtrkPrintPoolList(data, length, report->options, true, nullptr);
    }
    return rc;
}

}  // namespace

int32_t mtrkDatabaseReport(const MtrkOptions* options) {
    uint32_t traceFlags = mtrkTraceEntry(MTRK_FID_DATABASE_REPORT);
    const MtrkSectionReport report = {.objectType = VRX_OBJ_DATABASE,
                                      .element = MON_DATABASE,
                                      .notice = MSG_NO_DATABASES,
                                      .options = options,
                                      .printSection = printDatabase};
    int32_t rc = mtrkPrintSectionReport(&report);
    mtrkTraceExit(MTRK_FID_DATABASE_REPORT, traceFlags, rc);
    return rc;
}
