// A file by its device and inode: the same file whatever name, symbolic
// link or hard link reaches it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::path {

struct FileID {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileID&, const FileID&) = default;
};

inline FileID FileIDOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Follows symbolic links; none when the path names nothing.
inline std::optional<FileID> FileIDOf(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIDOf(st);
}

}  // namespace platform::path
