// The connection's way out: the bytes, shared buffers and file regions of
// one response, queued by the handler's thread and written by the connection
// on its lane whenever the socket takes them. A handler never waits for
// the client; a client that does not read costs the bytes queued as its own
// only, up to a cap, and is cut by the write deadline. A shared buffer (a
// kept or coded page) is held by reference and a file region by its open
// file: neither is copied per connection, and neither counts against the cap.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/net.h"
#include "platform/http/wire_queue.h"

namespace platform::http {

class ResponseChannel final : public WireQueue {
 public:
  struct Events {
    std::function<void(bool closeAfter)> sent;  // the whole response is on the wire
    std::function<void()> failed;               // it cannot be completed
  };

  ResponseChannel(Socket& socket, std::uint64_t maxQueued, Events events)
      : socket_(socket), maxQueued_(maxQueued), events_(std::move(events)) {}

  // The owner is kept alive while a write waits for the socket.
  void Bind(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

  // Handler side: queue, then let the lane write.
  bool Send(std::string& bytes) override;
  bool SendFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) override;
  bool SendBuffer(std::shared_ptr<const std::string> bytes, std::uint64_t length) override;
  void Finish(std::string& bytes, bool closeAfter) override;

  // The lane's side.
  void Begin();                                     // a new response
  void Answer(std::string bytes, bool closeAfter);  // a whole response of the connection's own
  void Close();                                     // nothing more goes out
  void Release();                                   // gives back the queue's memory
  // While held, a response that gets onto the wire is not reported through
  // the lane's queue: Unhold says whether one did, and whether to close.
  void Hold() { held_ = true; }
  std::optional<bool> Unhold();

 private:
  // Bytes of its own, the start of a shared buffer, or a file region.
  struct Piece {
    std::string bytes;
    std::shared_ptr<const std::string> shared;
    std::shared_ptr<const OpenFile> file;
    std::uint64_t offset = 0;  // written so far, or where the file region starts
    std::uint64_t length = 0;  // of the bytes, of the shared buffer's start, or of the file region
  };
  // The unwritten rest of a piece of bytes.
  static std::string_view rest(const Piece& piece);

  bool admit(std::uint64_t length);
  void put(Piece piece, bool last, bool closeAfter);
  void pump();
  void waitWritable();
  bool writeBytes();
  bool writeFile(Piece& piece);
  void fail();

  Socket& socket_;
  const std::uint64_t maxQueued_;
  Events events_;
  std::weak_ptr<void> owner_;

  // Both sides: the connection's own bytes queued and unwritten, and
  // whether the way is shut.
  std::atomic<std::uint64_t> queued_ = 0;
  std::atomic<bool> closed_ = false;

  // The lane's thread only.
  std::vector<Piece> pieces_;
  std::size_t front_ = 0;      // pieces before it are written
  std::uint64_t pending_ = 0;  // bytes put since the last write began
  bool finished_ = false;
  bool closeAfter_ = false;
  bool waiting_ = false;  // for the socket to take more
  bool held_ = false;
  std::optional<bool> heldSent_;  // a response sent while held: its closeAfter
};

}  // namespace platform::http
