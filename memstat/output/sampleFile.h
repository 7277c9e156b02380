// Where a sample goes: it is written to a file of its own first, so that a
// sample that fails half-way leaves nothing of itself behind. A whole sample
// then either replaces the --output file atomically (fsync, rename) or is
// copied to standard output.
#pragma once

#include <string>

namespace memstat {

class SampleFile {
  public:
    // `path` empty: the stream `streamFd` (standard output, or the node that
    // --output names), called `streamName` in errors.
    SampleFile(std::string path, int streamFd, std::string streamName = "standard output")
        : path_(std::move(path)), streamFd_(streamFd), streamName_(std::move(streamName)) {}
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
    bool copyToStream();

    const std::string path_;
    const int streamFd_;
    const std::string streamName_;
    int fd_ = -1;
    std::string tempName_;  // a named temporary file, where the file system has no O_TMPFILE
    std::string error_;
};

}  // namespace memstat
