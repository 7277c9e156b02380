// The help output (-h).
#pragma once

#include <cstdint>

struct MtrkOptions;

// Prints the basic help, or the extended one when the internal pools are
// exposed; 0, or MTRK_RC_RECORDED when a message fetch failed.
int32_t mtrkPrintHelp(const MtrkOptions* options);
