// An HTTP request as handlers see it: decoded path, headers, cookies and the
// parsed form. The server layer fills it; tests build one directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/http/headers.h"

namespace platform::http {

// Form values in arrival order; a name may repeat.
class Values {
 public:
  // The first value of the name, or the empty text.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }
  auto begin() const { return pairs_.begin(); }
  auto end() const { return pairs_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

struct Request {
  std::string method = "GET";
  std::string target = "/";  // the request target as received
  std::string path = "/";    // percent-decoded, letter case as received
  std::string rawQuery;      // without the "?", still encoded
  unsigned version = 11;     // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers header;
  std::string body;
  bool bodyTooLarge = false;  // the body was over the form limit and never read
  std::string remoteAddr;     // "ip:port" of the peer

  // Filled by ParseForm: values of a URL-encoded body first (for POST, PUT
  // and PATCH), then the query's values.
  Values form;

  // Parses the target (origin or absolute form) into target, path and
  // rawQuery; fails on control bytes or spaces, on a target that is no path,
  // and on a percent escape in the path that does not decode.
  Result<void> SetTarget(std::string_view target);

  // Parses the form once; later calls change nothing. A pair with a bad
  // escape is skipped and reported; every other pair is kept.
  Result<void> ParseForm();

  // The first form value of the name (ParseForm runs first if needed).
  std::string_view FormValue(std::string_view name);

  // The value of the first cookie of that name in the "Cookie" headers.
  std::optional<std::string> Cookie(std::string_view name) const;

 private:
  bool formParsed_ = false;
};

}  // namespace platform::http
