#include "exporter/smallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "exporter/fileDescriptor.h"

namespace memstat {

namespace {

std::string_view fileKind(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "a special file";
}

SmallFile failure(std::string why) {
    return {std::nullopt, std::move(why)};
}

SmallFile systemFailure(std::string_view doing, int error) {
    return failure(std::string(doing) + ": " + std::system_category().message(error));
}

SmallFile tooLarge(size_t limit) {
    constexpr size_t kMiB = size_t{1} << 20;
    const std::string size = limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                               : std::to_string(limit) + " bytes";
    return failure("larger than " + size + ": not read");
}

}  // namespace

// O_NONBLOCK: opening a FIFO would wait for a writer otherwise, and the
// exporter would never start; fstat on what was opened, so that nothing can
// swap the file between the check and the read.
SmallFile readSmallFile(const std::string& path, size_t limit) {
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return systemFailure("cannot open", errno);
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        return systemFailure("cannot read", errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return failure("not a regular file but " + std::string(fileKind(status.st_mode)));
    }
    if (static_cast<uintmax_t>(status.st_size) > limit) {
        return tooLarge(limit);
    }
    // One byte more than the limit tells a file that grew since fstat.
    std::string text(static_cast<size_t>(status.st_size) + 1, '\0');
    size_t length = 0;
    while (length <= limit) {
        if (length == text.size()) {
            text.resize(std::min(text.size() * 2, limit + 1));
        }
        const ssize_t got = read(file.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return systemFailure("cannot read", errno);
        }
        if (got == 0) {
            text.resize(length);
            return {std::move(text), {}};
        }
        length += static_cast<size_t>(got);
    }
    return tooLarge(limit);
}

}  // namespace memstat
