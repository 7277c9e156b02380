// The engine that a harness runs against: an instance directory of its own
// (an empty instance.json, the catalogs of the build), and standard output
// going to /dev/null, so that the program's printing costs no terminal.
#pragma once

// Creates the instance under /tmp/vrxmtrk-fuzz-<name>-XXXXXX, removed at
// exit, and points VRX_INSTANCE_DIR at it. Aborts when that fails.
void harnessPrepareEngine(const char* name);

// Empties the instance's diagnostic log, which gains a record for every
// input that the program finds damaged.
void harnessClearLog();
