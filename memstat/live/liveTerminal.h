// vrxmemstat --live: the full-screen view on the terminal (ncurses), its
// keys, its refreshes and its end, which always gives the terminal back as
// it was.
#pragma once

#include <cstdint>
#include <string>

#include "sample/collect.h"

namespace memstat {

// Empty when the view can run here: standard input and output are a
// terminal that can place the cursor. Otherwise why it cannot.
std::string liveRefusal();

struct LiveEnd {
    int32_t status = 0;  // 0, kDamaged (explained), or a status of the monitor layer
    int signal = 0;      // the signal that ended the view, if one did
};

// Runs the view on `terminalFd` until `q`, an ending signal or a failed
// sample. Whatever the monitor layer printed on standard output meanwhile is
// written to standard error once the screen is restored.
LiveEnd runLive(const Selection& selection, uint64_t intervalMs, int terminalFd);

}  // namespace memstat
