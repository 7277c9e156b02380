/*
 * Opens a path only if it is a regular file, and reads the whole of it either into a string or
 * into a caller's buffer. openRegularFile opens without blocking and with close-on-exec. It then
 * checks the opened descriptor with fstat, so the check applies to the very file opened. Both
 * readers wrap the descriptor in OwnedFd, so every return closes it. They turn the open result
 * into error text through opened, and read through readSome, which retries reads that a signal
 * interrupts.
 */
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
    // A FIFO or device opened without blocking fails this check, and -2 tells it apart from an
    // open that failed, which is -1 with errno.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -2;
    }
    return fd;
}

namespace {

// Whether openRegularFile gave a descriptor; otherwise `error` says why.
bool opened(int fd, std::string& error) {
    if (fd == -1) {
        error = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    if (fd < 0) {
        error = "is not a regular file";
        return false;
    }
    return true;
}

// One read, retried when a signal interrupts it; -1 with `error`.
ssize_t readSome(int fd, char* to, size_t room, std::string& error) {
    for (;;) {
        const ssize_t n = read(fd, to, room);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return -1;
        }
    }
}

}  // namespace

bool readRegularFile(const char* path, std::string& content, std::string& error) {
    struct stat st {};
    const OwnedFd fd(openRegularFile(path, O_RDONLY, &st));
    if (!opened(fd.get(), error))
        return false;
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer, error);
        // Zero is end of file and gives true; -1 gives false with the error that readSome set.
        if (n <= 0)
            return n == 0;
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool readRegularFileInto(const char* path, char* out, size_t capacity, size_t& size,
                         std::string& error) {
    struct stat st {};
    const OwnedFd fd(openRegularFile(path, O_RDONLY, &st));
    size = 0;
    if (!opened(fd.get(), error))
        return false;
    // A null `out` only asks for the size, which comes from fstat without any read.
    if (out == nullptr) {
        size = static_cast<size_t>(st.st_size);
        return true;
    }
    // What does not fit is counted, not kept.
    char rest[4096];
    for (;;) {
        // Once `out` is full, reads go into `rest` and are only counted. For example, with a
        // capacity of 10 and a 15-byte file, 10 bytes land in `out` and `size` ends at 15.
        char* to = size < capacity ? out + size : rest;
        const size_t room = size < capacity ? capacity - size : sizeof rest;
        const ssize_t n = readSome(fd.get(), to, room, error);
        if (n <= 0)
            return n == 0;
        size += static_cast<size_t>(n);
    }
}

}  // namespace standin
