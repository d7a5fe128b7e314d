// An open file's descriptor, shared by whoever still has to read from it: a
// response body sent from a file outlives the handler that opened it.
#pragma once

#include <unistd.h>

namespace platform::http {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace platform::http
