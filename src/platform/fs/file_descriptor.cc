#include "platform/fs/file_descriptor.h"

#include <unistd.h>

namespace platform::fs {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::fs
