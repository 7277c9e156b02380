// The signals that end a run: the handler that puts the registry variable
// back first, its installation and put-back, and the blocking that keeps a
// registry change and the flag that records it together.
#pragma once

#include <signal.h>

// Fills `set` with every signal whose default action ends the process: the
// asynchronous requests to end, the crash signals and the real-time signals.
// The one list of them that the program keeps.
void mtrkEndingSignalSet(sigset_t* set);

// True for the synchronous crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGSYS, SIGTRAP): their handler cannot return to the code that
// raised them, so it has to finish its work and end the process itself.
bool mtrkIsCrashSignal(int signalNumber);

// Installs mtrkSignalHandler for every signal whose default action ends the
// process, except those that were ignored when the run began: a caller that
// ignores a signal (a background job ignores SIGINT and SIGQUIT, nohup
// ignores SIGHUP) keeps it ignored.
void mtrkInstallSignalHandlers(void);

// Puts back the dispositions that mtrkInstallSignalHandlers found.
void mtrkPutBackSignalHandlers(void);

// Holds every handled signal pending, so that a stretch of code that must
// not be cut short runs to its end first. mtrkUnblockRunSignals puts back
// the mask that the last mtrkBlockRunSignals found; a held signal is
// delivered then. Both are async-signal-safe.
void mtrkBlockRunSignals(void);
void mtrkUnblockRunSignals(void);

// Restores the registry variable when the run changed it, then ends the
// process by the same signal with its default action.
void mtrkSignalHandler(int signalNumber);
