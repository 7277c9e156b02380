/*
 * Prints the private-memory report: mtrkPrivateMemoryReport describes an application snapshot
 * whose sections are private-memory elements, and mtrkPrintSectionReport calls printPrivateMemory
 * once for each section it finds. Each section gets a heading carrying that section's number, then
 * its pool list with buffer pool names shown.
 */
#include "engine/vrxapp.h"
#include "messages/mtrkFunctionIds.h"
#include "messages/mtrkMessageNumbers.h"
#include "messages/mtrkTrace.h"
#include "reports/mtrkPoolList.h"
#include "reports/mtrkReports.h"
#include "reports/mtrkSectionReport.h"

namespace {

int32_t printPrivateMemory(const MtrkSectionReport* report, const char* data, uint32_t length) {
    // A heading that fails skips the section's pool list, and its status ends the whole report.
    int32_t rc = mtrkPrintPrivateMemoryHeading(data, length);
    if (rc == 0) {
        rc = mtrkPrintPoolList(data, length, report->options, true, nullptr);
    }
    return rc;
}

}  // namespace

int32_t mtrkPrintPrivateMemoryHeading(const char* start, uint32_t length) {
    return mtrkPrintNumberedHeading(MTRK_FID_PRINT_PRIVATE_MEMORY_HEADING,
                                    MON_PRIVATE_MEMORY_NUMBER, MSG_PRIVATE_MEMORY_HEADING, start,
                                    length);
}

int32_t mtrkPrivateMemoryReport(const MtrkOptions* options) {
    uint32_t traceFlags = mtrkTraceEntry(MTRK_FID_PRIVATE_MEMORY_REPORT);
    // No total is wanted, and begin, end and context keep their defaults.
    const MtrkSectionReport report = {.objectType = VRX_OBJ_APPLICATION,
                                      .element = MON_PRIVATE_MEMORY,
                                      .notice = MSG_NO_PRIVATE_MEMORY,
                                      .options = options,
                                      .printSection = printPrivateMemory};
    int32_t rc = mtrkPrintSectionReport(&report);
    mtrkTraceExit(MTRK_FID_PRIVATE_MEMORY_REPORT, traceFlags, rc);
    return rc;
}
