// Finding and reading the configuration file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fs/file_descriptor.h"
#include "server/config/config.h"
#include "server/config/decode.h"

namespace config {
namespace {

int openForReading(const std::string& path) {
  // A name holding NUL names no file; c_str() would cut it short.
  if (path.find('\0') != std::string::npos) return -1;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

platform::Result<void> Config::Load(std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    const int fd = openForReading(path);
    if (fd < 0) continue;  // missing or unreadable: try the next place
    platform::fs::FileDescriptor file(fd);
    // A directory opens but fails here, on the first read.
    std::string buffer(64 * 1024, '\0');
    ByteSource source = [&]() -> platform::Result<std::string_view> {
      for (;;) {
        const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
        if (n >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(n));
        if (errno != EINTR) return platform::Fail("read " + path + ": " + std::system_category().message(errno));
      }
    };
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0)
      return platform::Fail("stat " + path + ": " + std::system_category().message(errno));
    if (auto decoded = Decode(source, *this); !decoded) return decoded;
    LoadedPath = path;
    LoadedFile = platform::path::FileIDOf(st);
    return {};
  }
  std::string message = "No configuration files found in either: ";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) message += ',';
    message += paths[i];
  }
  return platform::Fail(std::move(message));
}

}  // namespace config
