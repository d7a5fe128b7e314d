// The two socket calls of every request, made straight through syscall(2).
// glibc's recv and sendmsg are cancellation points: in a process with more
// than one thread each call turns asynchronous cancellation on and off
// around the system call, two atomic operations that cost more than a
// small request's parsing. No thread here is ever cancelled.
#pragma once

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace platform::http {

inline ssize_t ReceiveSome(int fd, void* data, std::size_t size) {
  return ::syscall(SYS_recvfrom, fd, data, size, 0, nullptr, nullptr);
}

inline ssize_t SendMessage(int fd, const msghdr* message, int flags) {
  return ::syscall(SYS_sendmsg, fd, message, flags);
}

}  // namespace platform::http
