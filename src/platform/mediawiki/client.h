// Signs in to a MediaWiki wiki through its action API (action=login).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/mediawiki/slots.h"

namespace platform::mediawiki {

// Bounds on one whole sign-in (both requests together), so that a wiki that
// never answers holds the caller for `total` at most: well under the 10 s
// a visitor's response may take to write, so the visitor always learns why
// the sign-in failed.
struct Timeouts {
  std::chrono::milliseconds connect{3000};
  std::chrono::milliseconds total{8000};
};

// A client for one API endpoint. It keeps no connection and no cookies:
// every Login starts from an empty cookie store, and nothing of an attempt
// outlives it, so one Client may serve concurrent Logins.
class Client {
 public:
  // Fails only when the endpoint is not an absolute http or https URL with a
  // host. `identification` is appended to the client's own User-Agent. With
  // `slots`, a Login that finds them all held fails at once.
  static Result<Client> Make(std::string_view apiURL, std::string_view identification, Timeouts timeouts = {},
                             Slots* slots = nullptr);

  // Posts action=login (and, after "NeedToken", again with the token and the
  // first reply's cookies) to the endpoint as configured, query included;
  // the query's parameters go into the form body as well, ours winning on a
  // clash. Redirects are not followed. Nothing on success; otherwise an
  // error whose message says why: the wiki's "code: info",
  // "Error logging in: <result>", the JSON decoder's or the transport's
  // message, or BusyMessage. The password is never logged.
  Result<void> Login(std::string_view user, std::string_view password) const;

  static constexpr std::string_view BusyMessage = "the wiki is busy with other sign-ins; please try again in a moment";

 private:
  using Params = std::vector<std::pair<std::string, std::string>>;

  Client(std::string postURL, Params extra, std::string userAgent, Timeouts timeouts, Slots* slots);
  std::string form(std::string_view user, std::string_view password, const std::string* token) const;

  std::string postURL_;  // without the fragment
  Params extra_;         // the query's parameters but the four we always set
  std::string userAgent_;
  Timeouts timeouts_;
  Slots* slots_;
};

}  // namespace platform::mediawiki
