// The socket calls of every request, made straight through syscall(2).
// glibc's recv and sendmsg are cancellation points: in a process with more
// than one thread each call turns asynchronous cancellation on and off
// around the system call, two atomic operations that cost more than a
// small request's parsing. No thread here is ever cancelled.
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>

namespace platform::http {

// The thread sanitizer learns what a socket orders between threads (a
// client that reads a response after the handler wrote something) only
// from the glibc calls it intercepts, so its builds make those.
#if defined(__SANITIZE_THREAD__)
constexpr bool kDirectCalls = false;
#else
constexpr bool kDirectCalls = true;
#endif

inline ssize_t ReceiveSome(int fd, void* data, std::size_t size) {
  if constexpr (!kDirectCalls) return ::recv(fd, data, size, 0);
  return ::syscall(SYS_recvfrom, fd, data, size, 0, nullptr, nullptr);
}

// One piece goes by sendto, which spares the kernel reading a message
// header and a vector of pieces.
inline ssize_t SendPieces(int fd, const iovec* pieces, std::size_t count, int flags) {
  if (count == 1) {
    if constexpr (!kDirectCalls) return ::send(fd, pieces[0].iov_base, pieces[0].iov_len, flags);
    return ::syscall(SYS_sendto, fd, pieces[0].iov_base, pieces[0].iov_len, flags, nullptr, 0);
  }
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = count;
  if constexpr (!kDirectCalls) return ::sendmsg(fd, &message, flags);
  return ::syscall(SYS_sendmsg, fd, &message, flags);
}

// Waits of no time on an epoll set, as ReceiveSome reads.
inline int PollEvents(int epoll, epoll_event* events, int most) {
  if constexpr (!kDirectCalls) return ::epoll_wait(epoll, events, most, 0);
  return static_cast<int>(::syscall(SYS_epoll_pwait, epoll, events, most, 0, nullptr, 0));
}

}  // namespace platform::http
