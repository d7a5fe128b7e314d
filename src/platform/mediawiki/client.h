// Signs in to a MediaWiki wiki through its action API (action=login).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace platform::mediawiki {

// Bounds on one whole sign-in (both requests together), so that a wiki that
// never answers cannot hold the caller for longer than `total`.
struct Timeouts {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds total{30000};
};

// A client for one API endpoint. It keeps no connection and no cookies:
// every Login starts from an empty cookie store, and nothing of an attempt
// outlives it, so one Client may serve concurrent Logins.
class Client {
 public:
  // Fails only when the endpoint is not an absolute http or https URL with a
  // host. `identification` is appended to the client's own User-Agent.
  static Result<Client> Make(std::string_view apiURL,
                             std::string_view identification,
                             Timeouts timeouts = {});

  // Posts action=login (and, after "NeedToken", again with the token and the
  // first reply's cookies) to the endpoint without its query; the query's
  // parameters go into the form body instead, ours winning on a clash, so
  // every parameter reaches the wiki one way. Redirects are not followed.
  // Nothing on success; otherwise an error whose message says why: the
  // wiki's "code: info", "Error logging in: <result>", the JSON decoder's or
  // the transport's message. The password is never logged.
  Result<void> Login(std::string_view user, std::string_view password) const;

 private:
  using Params = std::vector<std::pair<std::string, std::string>>;

  Client(std::string postURL, Params extra, std::string userAgent,
         Timeouts timeouts);

  std::string postURL_;  // without query and fragment
  Params extra_;
  std::string userAgent_;
  Timeouts timeouts_;
};

}  // namespace platform::mediawiki
