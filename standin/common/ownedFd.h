// A file descriptor closed when its owner goes, also when an exception
// passes on its way to the entry point that answers it: otherwise every
// such answer would leak a descriptor.
#pragma once

#include <unistd.h>

namespace standin {

class OwnedFd {
  public:
    explicit OwnedFd(int fd) noexcept : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0)
            close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

}  // namespace standin
