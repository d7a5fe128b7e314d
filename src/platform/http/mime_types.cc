#include "platform/http/mime_types.h"

#include "platform/fs/read_file.h"
#include "platform/text/ascii.h"

namespace platform::http {

namespace {

using text::ToLowerASCII;

// The built-in types win over the system file, so that the answers for the
// site's own files never depend on the machine.
constexpr std::pair<std::string_view, std::string_view> builtinTypes[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
};

std::string withCharset(std::string type) {
  if (type.starts_with("text/") && type.find("charset") == std::string::npos) type += "; charset=utf-8";
  return type;
}

const std::unordered_map<std::string, std::string>& systemTable() {
  static const std::unordered_map<std::string, std::string> table = [] {
    // Without the file, the built-in types alone.
    auto text = fs::ReadFile("/etc/mime.types");
    return BuildTypeTable(text ? *text : std::string());
  }();
  return table;
}

}  // namespace

std::unordered_map<std::string, std::string> BuildTypeTable(std::string_view text) {
  std::unordered_map<std::string, std::string> table;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::string type;
    std::size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
      std::size_t start = at;
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
      if (start == at) break;
      std::string_view word = line.substr(start, at - start);
      if (type.empty())
        type = withCharset(std::string(word));
      else
        table["." + ToLowerASCII(word)] = type;
    }
  }
  for (const auto& [ext, type] : builtinTypes) table[std::string(ext)] = std::string(type);
  return table;
}

std::string_view TypeByExtension(std::string_view extension) {
  if (extension.empty()) return {};
  const auto& table = systemTable();
  auto it = table.find(ToLowerASCII(extension));
  return it == table.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace platform::http
