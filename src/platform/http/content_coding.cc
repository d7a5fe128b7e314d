#include "platform/http/content_coding.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace platform::http {

namespace {

using text::EqualFoldASCII;
using text::TrimBlanks;

// A qvalue in thousandths: "0", "0.5", "1", "1.000"; nullopt when malformed.
std::optional<int> parseQValue(std::string_view v) {
  if (v.empty() || (v[0] != '0' && v[0] != '1')) return std::nullopt;
  int whole = v[0] - '0';
  int thousandths = 0;
  if (v.size() > 1) {
    if (v[1] != '.' || v.size() > 5) return std::nullopt;
    int scale = 100;
    for (char c : v.substr(2)) {
      if (c < '0' || c > '9') return std::nullopt;
      thousandths += (c - '0') * scale;
      scale /= 10;
    }
  }
  int q = whole * 1000 + thousandths;
  return q > 1000 ? std::nullopt : std::optional<int>(q);
}

// The weight of one list element's parameters; nullopt when its q is
// malformed, in which case the element is ignored.
std::optional<int> weightOf(std::string_view params) {
  int q = 1000;
  while (!params.empty()) {
    std::size_t semi = params.find(';');
    std::string_view param = TrimBlanks(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualFoldASCII(TrimBlanks(param.substr(0, eq)), "q")) continue;
    auto parsed = parseQValue(TrimBlanks(param.substr(eq + 1)));
    if (!parsed) return std::nullopt;
    q = *parsed;
  }
  return q;
}

struct Weights {
  std::optional<int> zstd, gzip, identity, any;
};

// The first element that names a coding decides its weight.
void record(std::optional<int>& slot, int q) {
  if (!slot) slot = q;
}

}  // namespace

std::string_view CodingName(Coding coding) {
  switch (coding) {
    case Coding::Gzip: return "gzip";
    case Coding::Zstd: return "zstd";
    case Coding::Identity: break;
  }
  return "identity";
}

Coding NegotiateCoding(const Headers& requestHeaders) {
  Weights w;
  for (std::string_view field : requestHeaders.Values("Accept-Encoding")) {
    while (!field.empty()) {
      std::size_t comma = field.find(',');
      std::string_view element = field.substr(0, comma);
      field = comma == std::string_view::npos ? std::string_view{} : field.substr(comma + 1);
      std::size_t semi = element.find(';');
      std::string_view name = TrimBlanks(element.substr(0, semi));
      if (name.empty()) continue;
      auto q = weightOf(semi == std::string_view::npos ? std::string_view{} : element.substr(semi + 1));
      if (!q) continue;
      if (EqualFoldASCII(name, "zstd"))
        record(w.zstd, *q);
      else if (EqualFoldASCII(name, "gzip") || EqualFoldASCII(name, "x-gzip"))
        record(w.gzip, *q);
      else if (EqualFoldASCII(name, "identity"))
        record(w.identity, *q);
      else if (name == "*")
        record(w.any, *q);
    }
  }
  int zstd = w.zstd.value_or(w.any.value_or(0));
  int gzip = w.gzip.value_or(w.any.value_or(0));
  // Identity is acceptable unless excluded, but a client that names only
  // compressed codings prefers them to it.
  int identity = w.identity.value_or(w.any.value_or(0));

  int best = std::max(zstd, gzip);
  if (best == 0 || identity > best) return Coding::Identity;
  return zstd >= gzip ? Coding::Zstd : Coding::Gzip;
}

bool Compressible(std::string_view contentType) {
  std::string type(TrimBlanks(contentType.substr(0, contentType.find(';'))));
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::string_view t = type;
  // An event stream is read while it is written; holding it back to
  // compress it would break it.
  if (t.starts_with("text/")) return t != "text/event-stream";
  if (t.ends_with("+json") || t.ends_with("+xml")) return true;  // image/svg+xml among them
  return t == "application/javascript" || t == "application/x-javascript" || t == "application/ecmascript" ||
         t == "application/json" || t == "application/xml";
}

void AddVaryAcceptEncoding(Headers& responseHeaders) {
  std::string vary;
  for (std::string_view field : responseHeaders.Values("Vary")) {
    std::string_view rest = field;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view name = TrimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (name == "*" || EqualFoldASCII(name, "Accept-Encoding")) return;  // already said
    }
    if (!TrimBlanks(field).empty()) {
      if (!vary.empty()) vary += ", ";
      vary += TrimBlanks(field);
    }
  }
  if (!vary.empty()) vary += ", ";
  vary += "Accept-Encoding";
  responseHeaders.Set("Vary", vary);
}

}  // namespace platform::http
