// Byte buffers of finished responses, kept per thread for the next ones: a
// response's head and small body are a few hundred bytes written into a
// buffer that the connection frees once they are on the wire, so the next
// response would allocate the same again.
#pragma once

#include <string>

namespace platform::http {

// An empty buffer, with room when the thread has one to spare.
std::string TakeSpareBytes();

// Keeps the buffer's room for a later TakeSpareBytes on this thread, when
// it is not too large and the thread does not keep enough already.
void GiveSpareBytes(std::string&& bytes);

}  // namespace platform::http
