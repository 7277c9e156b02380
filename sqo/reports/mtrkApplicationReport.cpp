#include "engine/vrxapp.h"
#include "messages/mtrkFunctionIds.h"
#include "messages/mtrkMessageNumbers.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkTrace.h"
#include "monitor/mtrkSnapshot.h"
#include "monitor/mtrkStream.h"
#include "mtrkOptions.h"
#include "reports/mtrkPoolList.h"
#include "reports/mtrkReports.h"
#include "reports/mtrkSectionReport.h"

namespace {

// One walk over the application sections, grouped by database.
struct ApplicationWalk {
    const MtrkOptions* options;
    // The database snapshot, taken once the application snapshot is there;
    // a length of 0 when it could not be taken.
    char* databaseSnapshot;
    uint32_t databaseLength;
    // The database of the latest application, and whether it has just
    // changed (its heading still to come).
    char heldName[MTRK_TEXT_SIZE];
    uint8_t changed;
    // Whether a section has been printed: a group is then open, and a new
    // database closes it with its total first.
    uint8_t grouped;
    // Sizes printed since the database last changed.
    int64_t groupTotal;
};

ApplicationWalk* walkOf(const MtrkSectionReport* report) {
    return static_cast<ApplicationWalk*>(report->context);
}

int32_t printGroupTotal(ApplicationWalk* walk) {
    return walk->options->verbose ? mtrkPrintTotal(walk->groupTotal) : 0;
}

// The heading of a new group and the database's own pool for it.
int32_t openGroup(ApplicationWalk* walk) {
    int32_t rc = mtrkPrintHeading(MSG_APPLICATION_DATABASE_HEADING, walk->heldName);
    if (rc != 0) {
        return rc;
    }
    walk->changed = 0;
    if (walk->databaseLength != 0) {
        // A database that the database snapshot does not show only goes
        // without its pool; the applications are still worth printing.
        int64_t poolSize = 0;
        mtrkPrintDatabasePool(walk->databaseSnapshot, walk->databaseLength, walk->options,
                              walk->heldName, &poolSize);
        walk->groupTotal = mtrkAddSize(walk->groupTotal, poolSize);
    }
    return 0;
}

// The group before closed with its total (the first section has none
// before it), and the next one opened.
int32_t changeGroup(ApplicationWalk* walk) {
    if (walk->grouped) {
        int32_t rc = printGroupTotal(walk);
        if (rc != 0) {
            return rc;
        }
        walk->groupTotal = 0;
    }
    return openGroup(walk);
}

// Whatever stops the database snapshot has been printed or recorded by the
// snapshot step; the report goes on without the pools it would have shown.
void takeDatabaseSnapshot(const MtrkSectionReport* report) {
    ApplicationWalk* walk = walkOf(report);
    uint32_t size = 0;
    if (mtrkGetSnapshot(&walk->databaseSnapshot, VRX_OBJ_DATABASE, &size) == 0) {
        walk->databaseLength = mtrkStreamLength(walk->databaseSnapshot, size);
    }
}

int32_t printApplication(const MtrkSectionReport* report, const char* data, uint32_t length) {
    ApplicationWalk* walk = walkOf(report);
    if (mtrkRefreshName(data, length, walk->heldName, sizeof walk->heldName, &walk->changed) != 0) {
        return 1;
    }
    int32_t rc = walk->changed ? changeGroup(walk) : 0;
    if (rc == 0) {
        rc = mtrkPrintApplicationHeading(data, length);
    }
    if (rc != 0) {
        return rc;
    }
    walk->grouped = 1;
    int64_t sectionTotal = 0;
    rc = mtrkPrintPoolList(data, length, walk->options, false, &sectionTotal);
    if (rc != 0) {
        return rc;
    }
    walk->groupTotal = mtrkAddSize(walk->groupTotal, sectionTotal);
    return 0;
}

int32_t closeLastGroup(const MtrkSectionReport* report) {
    return printGroupTotal(walkOf(report));
}

}  // namespace

int32_t mtrkPrintApplicationHeading(const char* start, uint32_t length) {
    return mtrkPrintNumberedHeading(MTRK_FID_PRINT_APPLICATION_HEADING, MON_APPLICATION_NUMBER,
                                    MSG_APPLICATION_HEADING, start, length);
}

int32_t mtrkApplicationReport(const MtrkOptions* options) {
    ApplicationWalk walk = {};
    walk.options = options;
    uint32_t traceFlags = mtrkTraceEntry(MTRK_FID_APPLICATION_REPORT);
    const MtrkSectionReport report = {.objectType = VRX_OBJ_APPLICATION,
                                      .element = MON_APPLICATION,
                                      .notice = MSG_NO_APPLICATIONS,
                                      .options = options,
                                      .printSection = printApplication,
                                      .begin = takeDatabaseSnapshot,
                                      .end = closeLastGroup,
                                      .context = &walk};
    int32_t rc = mtrkPrintSectionReport(&report);
    mtrkReleaseSnapshot(&walk.databaseSnapshot);
    mtrkTraceExit(MTRK_FID_APPLICATION_REPORT, traceFlags, rc);
    return rc;
}
