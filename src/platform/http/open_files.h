// Files kept open by path, one small table per thread: while a file stays
// the same one (device, inode, size, modification and change times as a
// stat of its path reports them), a request for it costs that one stat
// instead of open, fstat, a read of its bytes and close.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/http/open_file.h"

namespace platform::http {

struct KeptFile {
  std::shared_ptr<const OpenFile> file;
  struct stat st {};
  // The whole content of a small regular file, read when it was opened;
  // null for larger ones, which go out from the file.
  std::shared_ptr<const std::string> bytes;
  // Its validators as a response carries them, formatted once: the
  // Last-Modified date (empty for a file without a time) and the ETag of its
  // bytes as they are.
  std::string lastModified;
  std::string etag;
};

// Files up to this size are kept with their content.
inline constexpr std::size_t kKeptContentBytes = 16 * 1024;

// The file at path, opened, as `st` (a stat of that path just now) describes
// it; on failure the errno of open. A file changed within the last second is
// opened afresh and not kept: file times tick coarsely, so a change that soon
// after could leave them as they were.
std::expected<std::shared_ptr<const KeptFile>, int> OpenKept(const std::string& path, const struct stat& st);

}  // namespace platform::http
