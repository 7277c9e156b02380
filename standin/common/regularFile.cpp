#include "common/regularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ownedFd.h"

namespace standin {

int openRegularFile(const char* path, int flags, struct stat* st, mode_t mode) {
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -2;
    }
    return fd;
}

bool readRegularFile(const char* path, std::string& content, std::string& error) {
    struct stat st {};
    const OwnedFd fd(openRegularFile(path, O_RDONLY, &st));
    if (fd.get() == -1) {
        error = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    if (fd.get() < 0) {
        error = "is not a regular file";
        return false;
    }
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        content.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace standin
