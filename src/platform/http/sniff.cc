#include "platform/http/sniff.h"

#include <array>
#include <cstdint>

namespace platform::http {

namespace {

using namespace std::string_view_literals;

bool isWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

// A byte that may end an HTML tag name in the sniffing table.
bool isTagTerminator(unsigned char c) { return c == ' ' || c == '>'; }

// The case-insensitive HTML openings, each to be followed by a space or ">".
constexpr std::array htmlOpenings = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv,  "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,   "<DIV"sv, "<FONT"sv,
    "<TABLE"sv,         "<A"sv,    "<STYLE"sv, "<TITLE"sv,  "<B"sv,      "<BODY"sv, "<BR"sv,  "<P"sv,
    "<!--"sv,
};

bool matchesHTML(std::string_view data, std::string_view opening) {
  if (data.size() < opening.size() + 1) return false;
  for (std::size_t i = 0; i < opening.size(); ++i) {
    unsigned char want = static_cast<unsigned char>(opening[i]);
    unsigned char got = static_cast<unsigned char>(data[i]);
    if (want >= 'A' && want <= 'Z') got &= 0xDF;  // fold the data to upper case
    if (want != got) return false;
  }
  return isTagTerminator(static_cast<unsigned char>(data[opening.size()]));
}

struct MaskedSignature {
  std::string_view mask;
  std::string_view pattern;
  std::string_view type;
  bool skipWhitespace = false;
};

bool matchesMasked(std::string_view data, const MaskedSignature& s) {
  if (data.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(s.mask[i])) !=
        static_cast<unsigned char>(s.pattern[i]))
      return false;
  }
  return true;
}

struct ExactSignature {
  std::string_view prefix;
  std::string_view type;
};

// The signatures in the order the rules try them; the first match wins.
// Entries before the UTF byte-order marks and after them are split so that
// each table stays homogeneous.
const MaskedSignature xmlSignature{"\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, "text/xml; charset=utf-8"sv, true};

constexpr std::array exactBeforeMarks = {
    ExactSignature{"%PDF-"sv, "application/pdf"sv},
    ExactSignature{"%!PS-Adobe-"sv, "application/postscript"sv},
};

const std::array maskedMarks = {
    MaskedSignature{"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    MaskedSignature{"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    MaskedSignature{"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"sv},
};

constexpr std::array exactImages = {
    ExactSignature{"\x00\x00\x01\x00"sv, "image/x-icon"sv},
    ExactSignature{"\x00\x00\x02\x00"sv, "image/x-icon"sv},
    ExactSignature{"BM"sv, "image/bmp"sv},
    ExactSignature{"GIF87a"sv, "image/gif"sv},
    ExactSignature{"GIF89a"sv, "image/gif"sv},
};

const MaskedSignature webpSignature{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                                    "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"sv};

constexpr std::array exactImagesAfterWebp = {
    ExactSignature{"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"sv},
    ExactSignature{"\xFF\xD8\xFF"sv, "image/jpeg"sv},
};

const std::array maskedMedia = {
    MaskedSignature{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
                    "FORM\x00\x00\x00\x00"
                    "AIFF"sv,
                    "audio/aiff"sv},
    MaskedSignature{"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"sv},
    MaskedSignature{"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"sv},
    MaskedSignature{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
    MaskedSignature{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
                    "RIFF\x00\x00\x00\x00"
                    "AVI "sv,
                    "video/avi"sv},
    MaskedSignature{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
                    "RIFF\x00\x00\x00\x00"
                    "WAVE"sv,
                    "audio/wave"sv},
};

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMP4(std::string_view data) {
  if (data.size() < 12) return false;
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
  std::uint32_t boxSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (std::uint32_t at = 8; at < boxSize; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

constexpr std::string_view eotMask =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv;
constexpr std::string_view eotPattern =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv;

constexpr std::array exactFontsAndArchives = {
    ExactSignature{"\x00\x01\x00\x00"sv, "font/ttf"sv},
    ExactSignature{"OTTO"sv, "font/otf"sv},
    ExactSignature{"ttcf"sv, "font/collection"sv},
    ExactSignature{"wOFF"sv, "font/woff"sv},
    ExactSignature{"wOF2"sv, "font/woff2"sv},
    ExactSignature{"\x1F\x8B\x08"sv, "application/x-gzip"sv},
    ExactSignature{"PK\x03\x04"sv, "application/zip"sv},
    // RAR 4 and RAR 5, as the format's authors define them.
    ExactSignature{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
    ExactSignature{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
    ExactSignature{"\x00\x61\x73\x6D"sv, "application/wasm"sv},
};

template <std::size_t N>
std::string_view firstExact(std::string_view data, const std::array<ExactSignature, N>& table) {
  for (const auto& s : table)
    if (data.starts_with(s.prefix)) return s.type;
  return {};
}

template <std::size_t N>
std::string_view firstMasked(std::string_view data, const std::array<MaskedSignature, N>& table) {
  for (const auto& s : table)
    if (matchesMasked(data, s)) return s.type;
  return {};
}

// Text unless a byte that never occurs in text shows up.
bool looksBinary(std::string_view data) {
  for (unsigned char c : data) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return true;
  }
  return false;
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  if (data.size() > kSniffLength) data = data.substr(0, kSniffLength);
  std::size_t firstNonSpace = 0;
  while (firstNonSpace < data.size() && isWhitespace(static_cast<unsigned char>(data[firstNonSpace]))) ++firstNonSpace;
  std::string_view trimmed = data.substr(firstNonSpace);

  for (std::string_view opening : htmlOpenings)
    if (matchesHTML(trimmed, opening)) return "text/html; charset=utf-8";
  if (matchesMasked(trimmed, xmlSignature)) return xmlSignature.type;
  if (auto t = firstExact(data, exactBeforeMarks); !t.empty()) return t;
  if (auto t = firstMasked(data, maskedMarks); !t.empty()) return t;
  if (auto t = firstExact(data, exactImages); !t.empty()) return t;
  if (matchesMasked(data, webpSignature)) return webpSignature.type;
  if (auto t = firstExact(data, exactImagesAfterWebp); !t.empty()) return t;
  if (auto t = firstMasked(data, maskedMedia); !t.empty()) return t;
  if (isMP4(data)) return "video/mp4";
  if (data.starts_with("\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (matchesMasked(data, MaskedSignature{eotMask, eotPattern, {}})) return "application/vnd.ms-fontobject";
  if (auto t = firstExact(data, exactFontsAndArchives); !t.empty()) return t;
  if (!looksBinary(trimmed)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace platform::http
