// Where a sample goes: it is written to a file of its own first, so that a
// sample that fails half-way leaves nothing of itself behind. A whole sample
// then either replaces the --output file atomically (fsync, rename) or is
// copied to standard output.
#pragma once

#include <string>

namespace memstat {

class SampleFile {
  public:
    // `path` empty: standard output, which is `stdoutFd`.
    SampleFile(std::string path, int stdoutFd) : path_(std::move(path)), stdoutFd_(stdoutFd) {}
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;
    ~SampleFile() { discard(); }

    // Opens the file for the next sample; its descriptor, or -1 with error().
    int open();
    // Puts the written sample in place; false with error().
    bool commit();
    // Forgets the written sample.
    void discard();

    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& what);
    bool replaceTarget();
    bool copyToStdout();

    const std::string path_;
    const int stdoutFd_;
    int fd_ = -1;
    std::string tempName_;  // a named temporary file, where the file system has no O_TMPFILE
    std::string error_;
};

}  // namespace memstat
