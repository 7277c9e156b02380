// The run's signals as a front end sees them: which signals end the process,
// which of them are crashes, and the hold that keeps a stretch of code from
// being cut short. The handlers themselves come with mtrkBeginRun.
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

// Holds every handled signal pending, so that a stretch of code that must
// not be cut short runs to its end first. mtrkUnblockRunSignals puts back
// the mask that the last mtrkBlockRunSignals found; a held signal is
// delivered then. Both are async-signal-safe.
void mtrkBlockRunSignals(void);
void mtrkUnblockRunSignals(void);
