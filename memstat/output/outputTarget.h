// What the --output path names decides how a sample reaches it: a regular
// file (or a new one, or one that a symlink names) is replaced whole after
// each sample; a FIFO, a character device or a socket is written as it
// stands, as a shell redirect would; anything else is refused.
#pragma once

#include <string>

namespace memstat {

class OutputTarget {
  public:
    // `path` empty, or naming the file that `stdoutFd` is open on: standard
    // output.
    OutputTarget(const std::string& path, int stdoutFd);
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget();

    // Why the path cannot take samples; empty when it can.
    const std::string& error() const { return error_; }
    // The regular file to replace; empty when the samples are written to a
    // stream (standard output, or the node that the path names).
    const std::string& replacePath() const { return replacePath_; }
    // The node's open descriptor, or -1 for standard output and files.
    int streamFd() const { return streamFd_; }

  private:
    void openStream(const std::string& path);

    std::string replacePath_;
    int streamFd_ = -1;
    std::string error_;
};

}  // namespace memstat
