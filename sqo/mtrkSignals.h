// The signals that end a run: the handler that puts the registry variable
// back first, and its installation and put-back, which mtrkBeginRun and
// mtrkEndRun do for a front end. The signal set and the blocking that keeps
// a registry change and the flag that records it together are the front
// ends' too (session/mtrkRunSignals.h).
#pragma once

#include "session/mtrkRunSignals.h"

// Installs mtrkSignalHandler for every signal whose default action ends the
// process, except those that were ignored when the run began: a caller that
// ignores a signal (a background job ignores SIGINT and SIGQUIT, nohup
// ignores SIGHUP) keeps it ignored.
void mtrkInstallSignalHandlers(void);

// Puts back the dispositions that mtrkInstallSignalHandlers found.
void mtrkPutBackSignalHandlers(void);

// Restores the registry variable when the run changed it, then ends the
// process by the same signal with its default action.
void mtrkSignalHandler(int signalNumber);
