#include "platform/http/etag.h"

#include <charconv>

#include <xxhash.h>

#include <fmt/format.h>

namespace platform::http {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The opaque part of a quoted tag, quotes included.
std::string_view opaque(std::string_view etag) {
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  return etag;
}

// Whether the comma-separated list of entity tags holds the tag or "*".
// Commas may appear inside a quoted tag, so the list is read tag by tag.
bool listHolds(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    char c = list.front();
    if (isSpace(c) || c == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (c == '*') return true;
    if (list.starts_with("W/")) list.remove_prefix(2);
    if (list.starts_with('"')) {
      std::size_t close = list.find('"', 1);
      if (close == std::string_view::npos) return false;  // unterminated: nothing more to read
      if (list.substr(0, close + 1) == tag) return true;
      list.remove_prefix(close + 1);
      continue;
    }
    // Not a tag: skip to the next element.
    std::size_t comma = list.find(',');
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string ContentETag(std::string_view content) {
  XXH128_hash_t h = XXH3_128bits(content.data(), content.size());
  return fmt::format("\"{:016x}{:016x}\"", h.high64, h.low64);
}

namespace {

void appendHex(std::string& out, std::uint64_t n) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n, 16);
  out.append(digits, end);
}

}  // namespace

// Every file response carries one: hexadecimal digits put in place rather
// than through a general formatter.
std::string FileETag(std::uint64_t size, const std::timespec& modified) {
  std::string tag;
  tag.reserve(3 * 16 + 4);
  tag += '"';
  appendHex(tag, size);
  tag += '-';
  appendHex(tag, static_cast<std::uint64_t>(modified.tv_sec));
  tag += '.';
  appendHex(tag, static_cast<std::uint64_t>(modified.tv_nsec));
  tag += '"';
  return tag;
}

std::string CodedETag(std::string_view etag, Coding coding) {
  if (coding == Coding::Identity || etag.size() < 2) return std::string(etag);
  std::string out(etag.substr(0, etag.size() - 1));
  out += '-';
  out += CodingName(coding);
  out += '"';
  return out;
}

bool NoneMatchHits(const Headers& requestHeaders, std::string_view etag) {
  std::string_view tag = opaque(etag);
  for (std::string_view field : requestHeaders.Values("If-None-Match"))
    if (listHolds(field, tag)) return true;
  return false;
}

bool StrongMatch(std::string_view value, std::string_view etag) {
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
  return !etag.starts_with("W/") && value.starts_with('"') && value == etag;
}

}  // namespace platform::http
