// The seam between a response and its connection: the writer hands finished
// bytes, file regions and shared buffers to a WireQueue, which the
// connection's response channel implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/open_file.h"

namespace platform::http {

// The bytes of one response on their way to the wire, in order. Nothing
// here waits for the client: the queue holds what it is given until the
// connection has written it.
class WireQueue {
 public:
  virtual ~WireQueue() = default;

  // Queues bytes and takes them out of `bytes`. False once the connection is
  // gone or holds too much unwritten; the response is then lost.
  virtual bool Send(std::string& bytes) = 0;

  // Queues length bytes of the file from offset, to be sent from the file.
  virtual bool SendFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) = 0;

  // Queues the first length bytes of a buffer that stays as it is and may
  // be on its way to many clients: the queue holds on to it instead of
  // copying it, and does not count it as the connection's own.
  virtual bool SendBuffer(std::shared_ptr<const std::string> bytes, std::uint64_t length) = 0;

  // The last bytes of the response; the connection ends after them when
  // closeAfter is set. The writer touches nothing of itself after this call.
  virtual void Finish(std::string& bytes, bool closeAfter) = 0;
};

}  // namespace platform::http
