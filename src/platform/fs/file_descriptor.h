#pragma once

namespace platform::fs {

// Owns an open descriptor and closes it on every way out of a scope. A
// negative value (a failed open) is held without being closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace platform::fs
