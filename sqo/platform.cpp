// vrxmtrk's wait between repetitions on POSIX. The monitor layer's POSIX
// code is its signal handling (mtrkSignals.cpp) and the run's standard
// descriptors (session/).
#include "platform.h"

#include <time.h>

#include <cerrno>

namespace {

constexpr long MTRK_NS_PER_MS = 1000000;

}  // namespace

void Sleep(uint64_t milliseconds) {
    timespec wanted{};
    wanted.tv_sec = static_cast<time_t>(milliseconds / MTRK_MS_PER_SECOND);
    wanted.tv_nsec = static_cast<long>(milliseconds % MTRK_MS_PER_SECOND) * MTRK_NS_PER_MS;
    timespec left{};
    // A handler that returns must not shorten the wait: go on with what is left.
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR) {
        wanted = left;
    }
}
