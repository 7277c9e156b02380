/*
 * Drives a report over one snapshot: mtrkPrintSectionReport takes the snapshot and runs the
 * optional begin hook. printSections then hands each section of the report's element to
 * printSection and finally runs the optional end hook. mtrkReleaseSnapshot is called on every
 * path, even when taking the snapshot failed.
 */
#include "reports/mtrkSectionReport.h"

#include "messages/mtrkStatus.h"
#include "monitor/mtrkRegion.h"
#include "monitor/mtrkSnapshot.h"
#include "monitor/mtrkStream.h"
#include "reports/mtrkReports.h"

namespace {

int32_t printSections(const MtrkSectionReport* report, const char* stream, uint32_t streamLength) {
    const char* section = nullptr;
    const char* data = nullptr;
    uint32_t remaining = 0;
    uint16_t element = report->element;
    // With no section at all, the notice is printed and its status becomes the report's.
    if (mtrkFindNextElement(stream, streamLength, &section, &data, &remaining, element) != 0) {
        return mtrkPrintNotice(report->notice);
    }
    do {
        int32_t rc = report->printSection(report, data, mtrkSectionLength(section, remaining));
        if (rc != 0) {
            return rc;
        }
    } while (mtrkFindNextElement(data, remaining, &section, &data, &remaining, element) == 0);
    return report->end != nullptr ? report->end(report) : 0;
}

}  // namespace

int32_t mtrkPrintSectionReport(const MtrkSectionReport* report) {
    char* snapshot = nullptr;
    uint32_t snapshotSize = 0;
    int32_t rc = mtrkGetSnapshot(&snapshot, report->objectType, &snapshotSize);
    if (rc == MTRK_RC_NOTHING_TO_REPORT) {
        rc = mtrkPrintNotice(report->notice);
    } else if (rc == 0) {
        if (report->begin != nullptr) {
            report->begin(report);
        }
        rc = printSections(report, snapshot, mtrkStreamLength(snapshot, snapshotSize));
    }
    // Nothing to report, from the snapshot or from a section printer, counts as success.
    if (rc == MTRK_RC_NOTHING_TO_REPORT) {
        rc = 0;
    }
    mtrkReleaseSnapshot(&snapshot);
    return rc;
}
