#include "sqlomtrk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/vrxsys.h"
#include "messages/mtrkMessageNumbers.h"
#include "messages/mtrkMessages.h"
#include "messages/mtrkTrace.h"
#include "mtrkHelp.h"
#include "mtrkOptions.h"
#include "platform.h"
#include "reports/mtrkReports.h"
#include "session/mtrkSession.h"

namespace {

// Output that could not be written (a full disk, a closed file) must not
// end in success.
int32_t mtrkFlushOutput(void) {
    errno = 0;
    if (fflush(stdout) == 0 && ferror(stdout) == 0) {
        return 0;
    }
    const int32_t code = errno != 0 ? errno : EIO;
    return mtrkLogFailure(MTRK_FID_MAIN, MTRK_PROBE_100, "Error in call to fflush.\nrc=", code,
                          true);
}

int32_t mtrkRunRepetition(const MtrkOptions* options) {
    int32_t result = mtrkPrintTimestamp();
    if (result == 0 && options->instance == 1) {
        result = mtrkInstanceReport(options);
    }
    if (result == 0 && options->database == 1) {
        result = mtrkDatabaseReport(options);
    }
    if (result == 0 && options->application == 1) {
        result = mtrkApplicationReport(options);
    }
    if (result == 0 && options->privateMemory == 1) {
        result = mtrkPrivateMemoryReport(options);
    }
    if (result == 0) {
        result = mtrkFlushOutput();
    }
    return result;
}

int32_t mtrkRunReportLoop(const MtrkOptions* options) {
    int32_t result = 0;
    // 64 bits, so that the last of 2147483647 repetitions does not overflow.
    for (int64_t repetition = 1; result == 0 && repetition <= options->count; ++repetition) {
        result = mtrkRunRepetition(options);
        if (result == 0 && repetition < options->count) {
            // In 64 bits: a long interval must not wrap into a short wait.
            Sleep(static_cast<uint64_t>(options->interval) * MTRK_MS_PER_SECOND);
        }
    }
    return result;
}

// Runs everything between a ready environment, with the signal handlers in,
// and shutdown.
int32_t mtrkRun(int32_t argc, const char* const* argv) {
    MtrkOptions options;
    mtrkSetDefaultOptions(&options);
    int32_t result = mtrkParseOptions(argc, argv, &options);
    if (result == 0 && options.allPools == 1) {
        result = mtrkExposeForRun();
    }
    if (result == 0) {
        result = options.help == 1 ? mtrkPrintHelp(&options) : mtrkRunReportLoop(&options);
    }
    if (result == 0) {
        result = mtrkFlushOutput();
    }
    return result;
}

}  // namespace

int32_t mtrkPrintTimestamp(void) {
    SqloDateTime now;
    memset(&now, 0, sizeof now);
    const int32_t rc = sqlogetdatetime(&now);
    if (rc != 0) {
        return mtrkLogFailure(MTRK_FID_PRINT_TIMESTAMP, MTRK_PROBE_50,
                              "Error in call to sqlogetdatetime.\nrc=", rc, true);
    }

    char date[MTRK_NUMBER_SIZE];
    char time[MTRK_NUMBER_SIZE];
    snprintf(date, sizeof date, "%04d/%02d/%02d", static_cast<int>(now.year),
             static_cast<int>(now.month), static_cast<int>(now.day));
    snprintf(time, sizeof time, "%02d:%02d:%02d", static_cast<int>(now.hour),
             static_cast<int>(now.minute), static_cast<int>(now.second));

    char message[MTRK_TEXT_SIZE];
    const int32_t status = mtrkGetMessage(MSG_TIMESTAMP, message, sizeof message, 2, date, time);
    if (status != 0) {
        return status;
    }
    printf("%s\n\n", message);
    return 0;
}

int32_t mtrkMain(int32_t argc, const char* const* argv) {
    const uint32_t traceFlags = mtrkTraceEntry(MTRK_FID_MAIN);

    // -all is known only once the command line is read, which takes the
    // environment's catalog: the pools are exposed by mtrkRun.
    int32_t result = mtrkBeginRun(MTRK_RUN_SIGNAL_HANDLERS);
    if (result == 0) {
        result = mtrkRun(argc, argv);
    }

    result = mtrkEndRun(result, mtrkExplainStatus);
    mtrkTraceExit(MTRK_FID_MAIN, traceFlags, result);
    return result;
}
