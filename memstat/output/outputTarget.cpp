#include "output/outputTarget.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace memstat {

namespace {

// As many symlinks as the kernel follows in one path.
constexpr int kMaxLinks = 40;

bool isStream(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode);
}

// Where a chain of symlinks that ends nowhere leads: the file that the
// samples are to create, in the directory of the last link.
std::string danglingTarget(std::string path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            break;
        const std::filesystem::path next(std::string(target, static_cast<size_t>(n)));
        path = next.is_absolute() ? next.string()
                                  : (std::filesystem::path(path).parent_path() / next).string();
    }
    return path;
}

// The file that a symlink names, or empty with errno.
std::string realPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

OutputTarget::OutputTarget(const std::string& path, int stdoutFd) {
    if (path.empty())
        return;
    struct stat node {};
    struct stat out {};
    if (::stat(path.c_str(), &node) != 0) {
        struct stat link {};
        if (errno != ENOENT)
            error_ = "--output " + path + ": " + std::strerror(errno);
        else if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            replacePath_ = danglingTarget(path);
        else
            replacePath_ = path;  // a new file
        return;
    }
    if (::fstat(stdoutFd, &out) == 0 && sameFile(node, out)) {
        // /dev/stdout and its like: written as standard output is, so that a
        // file opened for appending keeps what it held.
        return;
    }
    if (S_ISREG(node.st_mode)) {
        // The file replaced is the one a symlink names, so the link stays.
        struct stat link {};
        const bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        replacePath_ = linked ? realPath(path) : path;
        if (replacePath_.empty())
            error_ = "--output " + path + ": " + std::strerror(errno);
    } else if (isStream(node.st_mode)) {
        openStream(path);
    } else if (S_ISDIR(node.st_mode)) {
        error_ = "--output " + path + " is a directory";
    } else {
        error_ = "--output " + path + " is neither a file, a FIFO nor a character device";
    }
}

void OutputTarget::openStream(const std::string& path) {
    // Like a shell redirect, a FIFO waits here for its reader.
    streamFd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat node {};
    if (streamFd_ < 0) {
        error_ = "--output " + path + ": " + std::strerror(errno);
    } else if (::fstat(streamFd_, &node) != 0 || !isStream(node.st_mode)) {
        // Replaced by something else since it was looked at.
        error_ = "--output " + path + " changed while it was opened";
        ::close(streamFd_);
        streamFd_ = -1;
    }
}

OutputTarget::~OutputTarget() {
    if (streamFd_ >= 0)
        ::close(streamFd_);
}

}  // namespace memstat
