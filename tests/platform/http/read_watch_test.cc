#include "platform/http/read_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::http {
namespace {

struct CountingReader final : ReadWatch::Reader {
  int told = 0;
  void Readable() override { ++told; }
};

// A connected pair of stream sockets: bytes written to `peer` arrive at `fd`.
struct SocketPair {
  int fd = -1;
  int peer = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    fd = fds[0];
    peer = fds[1];
  }
  ~SocketPair() {
    ::close(fd);
    ::close(peer);
  }
  void Send() { ASSERT_EQ(::write(peer, "x", 1), 1); }
};

class ReadWatchTest : public ::testing::Test {
 protected:
  void Run() {
    context.restart();
    context.poll();
  }

  net::io_context context{1};
  ReadWatch& watch = ReadWatch::Of(context);
};

TEST_F(ReadWatchTest, ReaderIsToldOnceWhenBytesComeAfterAnEmptyRead) {
  SocketPair s;
  CountingReader reader;
  ReadWatch::Ticket ticket;
  ASSERT_TRUE(watch.Watch(s.fd, reader, ticket));
  EXPECT_TRUE(watch.Ready(ticket));  // unknown until a read finds it empty
  watch.Emptied(ticket);
  watch.Await(ticket, nullptr);
  Run();
  EXPECT_EQ(reader.told, 0);

  s.Send();
  Run();
  EXPECT_EQ(reader.told, 1);
  EXPECT_TRUE(watch.Ready(ticket));

  // Not waiting: the report is kept as readiness, nobody is told.
  watch.Emptied(ticket);
  s.Send();
  Run();
  EXPECT_EQ(reader.told, 1);
  EXPECT_TRUE(watch.Ready(ticket));
  watch.Unwatch(ticket);
}

TEST_F(ReadWatchTest, UnwatchedReaderIsNeverToldAndItsSlotServesAnother) {
  SocketPair first;
  SocketPair second;
  CountingReader gone;
  CountingReader next;
  ReadWatch::Ticket old;
  ASSERT_TRUE(watch.Watch(first.fd, gone, old));
  watch.Emptied(old);
  auto hold = std::make_shared<int>(0);
  watch.Await(old, hold);
  watch.Unwatch(old);
  EXPECT_EQ(hold.use_count(), 1);  // the wait's hold is let go

  ReadWatch::Ticket ticket;
  ASSERT_TRUE(watch.Watch(second.fd, next, ticket));
  EXPECT_EQ(ticket.slot, old.slot);
  EXPECT_NE(ticket.generation, old.generation);
  watch.Emptied(ticket);
  watch.Await(ticket, nullptr);
  first.Send();
  second.Send();
  Run();
  EXPECT_EQ(gone.told, 0);
  EXPECT_EQ(next.told, 1);
  watch.Unwatch(old);  // a stale ticket changes nothing
  EXPECT_TRUE(watch.Ready(ticket));
  watch.Unwatch(ticket);
}

// A socket whose bytes came before it was watched reports at once.
TEST_F(ReadWatchTest, BytesAlreadyWaitingAreReported) {
  SocketPair s;
  s.Send();
  CountingReader reader;
  ReadWatch::Ticket ticket;
  ASSERT_TRUE(watch.Watch(s.fd, reader, ticket));
  watch.Emptied(ticket);  // as if a read had raced ahead of the bytes
  watch.Await(ticket, nullptr);
  Run();
  EXPECT_EQ(reader.told, 1);
  watch.Unwatch(ticket);
}

}  // namespace
}  // namespace platform::http
