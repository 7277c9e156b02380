// The wait that snapshots.<kind>.takeDelayMs adds to a take, so that tests
// can make a collection slow without a slow machine.
#pragma once

#include <cstdint>

namespace standin {

// Sleeps `milliseconds` on the monotonic clock. A signal that the process
// handles wakes the sleep, which then goes on to the same deadline: the
// delay is neither cut short nor lengthened by the signals a client takes.
void delayTake(uint32_t milliseconds);

}  // namespace standin
