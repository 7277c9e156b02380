// The program's signal handling, on the POSIX signal interface: every signal
// whose default action ends the process is handled, so that none of them
// can end a run of -all with the registry variable still changed.
#include "mtrkSignals.h"

#include <signal.h>

#include <cstddef>

#include "mtrkInternalPools.h"

namespace {

// Asynchronous requests to end, and SIGSTKFLT where the platform has it.
// One signal a line in both lists.
// clang-format off
constexpr int MTRK_ENDING_SIGNALS[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGUSR1,
    SIGUSR2,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
    SIGXFSZ,
    SIGIO,
    SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The crash signals: a last effort, made on a stack of its own so that even
// a stack overflow gets its restore.
constexpr int MTRK_CRASH_SIGNALS[] = {
    SIGSEGV,
    SIGBUS,
    SIGFPE,
    SIGILL,
    SIGABRT,
    SIGSYS,
    SIGTRAP,
};
// clang-format on

// Room for the restore: the registry write and the trace probes keep their
// paths and buffers on the stack.
constexpr size_t MTRK_HANDLER_STACK_SIZE = size_t{64} * 1024;
alignas(16) char gHandlerStack[MTRK_HANDLER_STACK_SIZE];

// The dispositions found at installation, by signal number.
struct sigaction gPrevious[NSIG];
bool gInstalled[NSIG];

// The mask in force before the last mtrkBlockRunSignals.
sigset_t gMaskBeforeBlock;

// The real-time signals end the process by default too.
template <typename Visit>
void mtrkForEachEndingSignal(Visit visit) {
    for (int signalNumber : MTRK_ENDING_SIGNALS) {
        visit(signalNumber);
    }
    for (int signalNumber : MTRK_CRASH_SIGNALS) {
        visit(signalNumber);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        visit(signalNumber);
    }
}

sigset_t mtrkRunSignalSet(void) {
    sigset_t set;
    mtrkEndingSignalSet(&set);
    return set;
}

}  // namespace

void mtrkEndingSignalSet(sigset_t* set) {
    sigemptyset(set);
    mtrkForEachEndingSignal([set](int signalNumber) { sigaddset(set, signalNumber); });
}

bool mtrkIsCrashSignal(int signalNumber) {
    for (int crashSignal : MTRK_CRASH_SIGNALS) {
        if (crashSignal == signalNumber) {
            return true;
        }
    }
    return false;
}

void mtrkInstallSignalHandlers(void) {
    stack_t handlerStack{};
    handlerStack.ss_sp = gHandlerStack;
    handlerStack.ss_size = sizeof gHandlerStack;
    (void)sigaltstack(&handlerStack, nullptr);

    struct sigaction handled {};
    handled.sa_handler = mtrkSignalHandler;
    // While one signal restores, every other one waits: no second restore
    // starts midway.
    handled.sa_mask = mtrkRunSignalSet();
    handled.sa_flags = SA_ONSTACK;
    mtrkForEachEndingSignal([&handled](int signalNumber) {
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            return;
        }
        gInstalled[signalNumber] = sigaction(signalNumber, &handled, &gPrevious[signalNumber]) == 0;
    });
}

void mtrkPutBackSignalHandlers(void) {
    mtrkForEachEndingSignal([](int signalNumber) {
        if (gInstalled[signalNumber]) {
            (void)sigaction(signalNumber, &gPrevious[signalNumber], nullptr);
            gInstalled[signalNumber] = false;
        }
    });
}

void mtrkBlockRunSignals(void) {
    const sigset_t runSignals = mtrkRunSignalSet();
    sigprocmask(SIG_BLOCK, &runSignals, &gMaskBeforeBlock);
}

void mtrkUnblockRunSignals(void) {
    sigprocmask(SIG_SETMASK, &gMaskBeforeBlock, nullptr);
}

// Runs on the interrupted thread, or on the handler stack: everything here,
// the engine's registry write and trace probes included, is
// async-signal-safe.
void mtrkSignalHandler(int signalNumber) {
    if (gMemTrkChanged == 1) {
        (void)mtrkRestoreInternalPools(gSavedMemTrk);
    }
    // The raise must meet the default action at once, not after the
    // handler returns: a crash signal would otherwise strike again first.
    signal(signalNumber, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signalNumber);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    raise(signalNumber);
}
