/*
 * Prints the -h help: the usage and options messages, then a two-column legend of the standard
 * pools and, when internal pools are exposed, an intro message, a legend message and a second
 * legend of the internal pools. mtrkPrintHelp fetches each message through mtrkPrintHelpMessage
 * and stops at the first failed fetch, returning that fetch's status. Each legend prints only
 * after the messages before it have succeeded. Both legend tables are fixed arrays whose entry
 * counts come from sizeof.
 */
#include <cstdio>

#include "engine/vrxsys.h"
#include "messages/mtrkMessageNumbers.h"
#include "messages/mtrkMessages.h"
#include "mtrkHelp.h"
#include "mtrkOptions.h"

namespace {

// One legend entry: the short name as a pool column shows it, and the text printed beside it.
struct MtrkLegendEntry {
    const char* shortName;
    const char* description;
};

// The pools of every instance, as the pool columns label them.
const MtrkLegendEntry gStandardPoolLegend[] = {
    {"agsh", "Application Group Shared Heap"},
    {"appctlh", "Application Control Heap"},
    {"apph", "Application Heap"},
    {"appshrh", "Applications Shared Heap"},
    {"bph", "Buffer Pool Heap"},
    {"catcacheh", "Catalog Cache Heap"},
    {"dbh", "Database Heap"},
    {"dlfmh", "DFM Heap"},
    {"fcmbp", "FCMBP Heap"},
    {"ip", "Import Pool"},
    {"lockh", "Lock Manager Heap"},
    {"monh", "Database Monitor Heap"},
    {"other", "Other Memory"},
    {"pckcacheh", "Package Cache"},
    {"queryh", "Query Heap"},
    {"shsorth", "Shared Sort Heap"},
    {"sorth", "Sort Heap"},
    {"stath", "Statistics Heap"},
    {"stmth", "Statement Heap"},
    {"utilh", "Backup/Restore/Util Heap"},
};

// The pools that the engine shows only while they are exposed (-all).
const MtrkLegendEntry gInternalPoolLegend[] = {
    {"agenth", "Agent (DDS) Heap"},
    {"apmh", "APM Heap"},
    {"apsh", "APS Heap"},
    {"bsuh", "BSU Heap"},
    {"comh", "Communication (DDS) Heap"},
    {"ctxh", "Common Client Context Heap"},
    {"dbagentsh", "Database agents shared heap"},
    {"debug", "Debug Heap"},
    {"desadv", "Design Advisor Work Heap"},
    {"mvh", "Mergevault Heap"},
    {"dri", "Drop Index Heap"},
    {"eduah", "EDU Anchor Heap"},
    {"fcm", "FCM Pool"},
    {"fcmbp", "FCM Resource Heap"},
    {"fcmchan", "FCM Channel Heap"},
    {"fcmctl", "FCMCTL Heap"},
    {"fcmsess", "FCM Session Heap"},
    {"kerh", "Kernel(BSU) Heap"},
    {"krcbh", "Kernel Control Block Heap"},
    {"mbosh", "MBOS Heap"},
    {"oledb", "OLEDB Heap"},
    {"optprofparse", "OptProf XML Parse"},
    {"ostrack", "OSS OS Resource Tracking"},
    {"persist", "Persistent Private Heap"},
    {"private", "Private Heap"},
    {"resynch", "Re-Sync Heap"},
    {"simcath", "Simulation Catalog Heap"},
    {"sqlch", "SQL Compiler Heap"},
    {"toolsmh", "ADT Monitor Heap"},
    {"undefh", "Undefined Heap"},
    {"userdatah", "User Data Private Heap"},
    {"xmlcacheh", "XML Cache Heap"},
    {"xmlparserh", "XML Parser Init Heap"},
};

// Two columns, the left one taking the first half rounded up; the last
// line of an odd count holds the left entry alone, with no padding after it.
void mtrkPrintLegend(const MtrkLegendEntry* entries, uint32_t entryCount) {
    // For example, the 20 standard entries give 10 rows, with row 0 pairing entry 0 with entry 10.
    // The 33 internal entries give 17 rows, and row 16 holds entry 16 alone because 16 + 17 = 33
    // is past the end.
    const uint32_t rows = (entryCount + 1) / 2;
    for (uint32_t row = 0; row < rows; ++row) {
        const MtrkLegendEntry& left = entries[row];
        const uint32_t rightIndex = row + rows;
        if (rightIndex < entryCount) {
            const MtrkLegendEntry& right = entries[rightIndex];
            // The widths only pad. A short name longer than 9 characters, such as "optprofparse",
            // pushes the rest of its line to the right.
            printf("   %-9s - %-32s%-9s - %s\n", left.shortName, left.description, right.shortName,
                   right.description);
        } else {
            printf("   %-9s - %s\n", left.shortName, left.description);
        }
    }
    // Two blank lines separate the legend from the message or prompt that follows.
    printf("\n\n");
}

// Fetches a message without inserts and prints it with `wrapping`; the
// fetch's status.
int32_t mtrkPrintHelpMessage(uint32_t number, const char* wrapping) {
    // `wrapping` is a printf format that takes the message as its single %s argument.
    char message[MTRK_TEXT_SIZE];
    const int32_t status = mtrkGetMessage(number, message, sizeof message, 0);
    if (status == 0) {
        // Nothing is printed when the fetch fails; the caller receives the nonzero status instead.
        printf(wrapping, message);
    }
    return status;
}

}  // namespace

int32_t mtrkPrintHelp(const MtrkOptions* options) {
    // Asking the engine is pointless when this run exposes the pools itself.
    const bool extended = options->allPools == 1 || sqloShouldInternalPoolsBeExposed() != 0;

    int32_t status = mtrkPrintHelpMessage(MSG_USAGE, "%s\n");
    if (status == 0) {
        status = mtrkPrintHelpMessage(MSG_HELP_OPTIONS, "%s\n");
    }
    // The intro message is fetched only for the extended help.
    if (status == 0 && extended) {
        status = mtrkPrintHelpMessage(MSG_HELP_INTERNAL_INTRO, "%s\n\n");
    }
    // A failed fetch ends the help before any legend is printed.
    if (status != 0) {
        return status;
    }
    mtrkPrintLegend(gStandardPoolLegend,
                    sizeof gStandardPoolLegend / sizeof gStandardPoolLegend[0]);
    // The basic help ends with the standard legend.
    if (!extended) {
        return 0;
    }
    // The internal legend has its own heading message, and a failure here leaves the standard
    // legend already printed.
    status = mtrkPrintHelpMessage(MSG_HELP_INTERNAL_LEGEND, "%s\n\n");
    if (status != 0) {
        return status;
    }
    mtrkPrintLegend(gInternalPoolLegend,
                    sizeof gInternalPoolLegend / sizeof gInternalPoolLegend[0]);
    return 0;
}
