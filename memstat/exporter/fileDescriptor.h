// A file descriptor that closes with its owner.
#pragma once

#include <unistd.h>

namespace memstat {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // -1 when the open failed.
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace memstat
