/*
 * Stages each sample in a temporary file, then either renames it over the target path or copies it
 * into a stream. open creates the file in the target's directory, or under TMPDIR (else /tmp) when
 * there is no path, and returns the descriptor to write into. commit then finishes the sample, and
 * discard runs after it whatever the result. fail records the errno text in error_ and discards
 * the temporary file.
 */
#include "output/sampleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output/textOut.h"
#include "session/mtrkRunSignals.h"

namespace memstat {

namespace {

std::string directoryOf(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent, so out.prom gives the current directory.
    return dir.empty() ? "." : dir;
}

// Holds the signals that end a run for the life of the object.
struct HeldSignals {
    HeldSignals() { mtrkBlockRunSignals(); }
    ~HeldSignals() { mtrkUnblockRunSignals(); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

}  // namespace

// Always false, so callers can return it directly; errno must still hold the failing call's error
// when this is called.
bool SampleFile::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    discard();
    return false;
}

int SampleFile::open() {
    discard();
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir =
        path_.empty() ? (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") : directoryOf(path_);
    // An unnamed file vanishes with the process, however it ends.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    // Where the filesystem lacks O_TMPFILE, a named file from mkostemp takes its place, next to
    // the target so that the later rename stays within its directory.
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = (path_.empty() ? dir + "/vrxmemstat" : path_) + ".XXXXXX";
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            tempName_ = name;
            // With no target the name is removed at once, leaving an unnamed file; with a target
            // it stays named for the rename and gets mode 0644.
            if (path_.empty()) {
                ::unlink(name.c_str());
                tempName_.clear();
            } else {
                (void)fchmod(fd_, 0644);
            }
        }
    }
    if (fd_ < 0) {
        fail("cannot create a temporary file in " + dir);
        return -1;
    }
    return fd_;
}

bool SampleFile::commit() {
    const bool done = path_.empty() ? copyToStream() : replaceTarget();
    discard();
    return done;
}

bool SampleFile::replaceTarget() {
    if (::fsync(fd_) != 0)
        return fail("cannot write " + path_);
    // From the name to the rename, no signal may leave a stray file behind.
    HeldSignals held;
    // An unnamed file gets a name through its /proc link, so path m.prom and pid 42 give
    // m.prom.tmp42; a leftover file of that name is removed first.
    if (tempName_.empty()) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        std::string name = path_ + ".tmp" + std::to_string(::getpid());
        ::unlink(name.c_str());
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return fail("cannot write " + path_);
        tempName_ = name;
    }
    if (::rename(tempName_.c_str(), path_.c_str()) != 0)
        return fail("cannot replace " + path_);
    tempName_.clear();
    // Syncs the directory so that the rename itself reaches the disk; a failure here is ignored.
    const int dir = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool SampleFile::copyToStream() {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        return fail("cannot read the sample back");
    // A sample reaches the stream whole or not at all.
    HeldSignals held;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // An interrupted read is retried, and end of file means the whole sample was written.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("cannot read the sample back");
        if (n == 0)
            return true;
        if (!writeAll(streamFd_, buffer, static_cast<size_t>(n)))
            return fail("cannot write to " + streamName_);
    }
}

void SampleFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tempName_.empty())
        ::unlink(tempName_.c_str());
    tempName_.clear();
}

}  // namespace memstat
