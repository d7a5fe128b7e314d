#include "platform/fs/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fs/file_descriptor.h"

namespace platform::fs {

namespace {
// Takes errno before anything else can change it.
Error failure(const char* what, const std::string& path, int error) {
  return Error{std::string(what) + " " + path + ": " + std::system_category().message(error)};
}
}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return std::unexpected(failure("open", path, errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failure("read", path, errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::fs
