// The program's POSIX code, besides its signal handling (mtrkSignals.cpp).
#include "platform.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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

void mtrkOpenStandardDescriptors(void) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower descriptors are open by now, so the lowest free one,
        // which open takes, is fd.
        (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}
