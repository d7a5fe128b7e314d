#include "platform/fs/file_descriptor.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::fs::FileDescriptor;

TEST(FileDescriptor, ClosesWhatItHoldsAndNothingElse) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    FileDescriptor held(fd);
    EXPECT_EQ(held.Get(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);

  errno = 0;
  { FileDescriptor failed(-1); }
  EXPECT_EQ(errno, 0);  // close(-1) would have set EBADF
}

}  // namespace
