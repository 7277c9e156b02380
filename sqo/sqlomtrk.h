// The run driver of vrxmtrk; the exposure of the internal pools and the
// shutdown also serve the other front ends of the monitor layer.
#pragma once

#include <cstdint>

// The whole life of one run; returns the run's result (the exit status).
int32_t mtrkMain(int32_t argc, const char* const* argv);

// Prints message 24 with the engine's local date and time; 0 or -4.
int32_t mtrkPrintTimestamp(void);

// Sets up the engine's client environment; 0, or -4 after a failure record.
int32_t mtrkInitEnvironment(void);

// Sets the registry variable for the run (-all), holding the signals until
// the flag that asks for a restore is in step with it; 0 or -4.
int32_t mtrkExposeForRun(void);

// Puts back the signal dispositions and the registry variable; returns the
// run's result, turned into -4 when the restore fails.
int32_t mtrkShutdown(int32_t result);
