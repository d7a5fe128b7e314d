#include "platform/http/response_writer.h"

#include <cerrno>
#include <string>

namespace platform::http {

bool ResponseWriter::WriteFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t kBlock = 64 * 1024;
  thread_local std::string buffer;
  buffer.resize(static_cast<std::size_t>(std::min(length, kBlock)));
  while (length > 0) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    ssize_t got = ::pread(file->Get(), buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank or failed under us
    if (!Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  if (buffer.capacity() > kBlock) std::string().swap(buffer);
  return true;
}

bool ResponseWriter::WriteBuffer(std::shared_ptr<const std::string> bytes) { return Write(*bytes); }

bool ResponseWriter::WriteShared(std::shared_ptr<const SharedBody> body) { return Write(body->Bytes()); }

}  // namespace platform::http
