// One run of a front end over the monitor layer, from the engine's client
// environment to the shutdown and the explanation of what ended it. vrxmtrk
// and vrxmemstat both live through these calls, so that a run sets up, holds
// the registry variable and puts it back the same way in both.
#pragma once

#include <cstdint>

// What a run asks of mtrkBeginRun besides the engine's client environment,
// one bit each. The handlers that put the registry variable back before a
// signal ends the process (mtrkRunSignals.h):
constexpr uint32_t MTRK_RUN_SIGNAL_HANDLERS = 0x1;
// and the internal pools exposed for the run (-all), once the handlers are in:
constexpr uint32_t MTRK_RUN_EXPOSE_POOLS = 0x2;

// Explains the status that ended a run, as mtrkEndRun hands it over.
typedef void (*MtrkStatusExplainer)(int32_t status);

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file the run opens later lands on one of them and
// receives text meant for the administrator. The first call of main.
void mtrkOpenStandardDescriptors(void);

// Starts a run: forgets what an earlier run in the process left, sets up the
// engine's client environment, then does what `requests` (MTRK_RUN_...
// bits) asks; nothing after a step that fails. 0, or -4 after a failure
// record. mtrkEndRun is due whatever it returns.
int32_t mtrkBeginRun(uint32_t requests);

// Exposes the internal pools, for a run that learns of -all after
// mtrkBeginRun; 0, or -4 after a failure record.
int32_t mtrkExposeForRun(void);

// Ends the run: puts back the signal dispositions and the registry variable,
// then has `explain` explain the final status, which it returns: a restore
// that fails turns success into -4.
int32_t mtrkEndRun(int32_t result, MtrkStatusExplainer explain);

// The monitor layer's explanation of a final status, on standard output:
// the engine's explanation of the last recorded failure for -4 and of SQL
// code 1606 for 1606. Any other status was explained where it arose.
void mtrkExplainStatus(int32_t status);
