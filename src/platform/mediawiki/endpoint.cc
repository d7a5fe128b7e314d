#include "platform/mediawiki/endpoint.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace platform::mediawiki {

// The messages leave the URL out: they reach visitors behind "Login failed",
// and a configured address may carry credentials.
Result<Endpoint> ParseEndpoint(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    return Fail("invalid URL: " + parsed.error().message());
  }
  boost::urls::url url = *parsed;
  if (url.scheme_id() != boost::urls::scheme::http && url.scheme_id() != boost::urls::scheme::https) {
    return Fail("invalid URL: scheme is not http or https");
  }
  if (url.encoded_host().empty()) {
    return Fail("invalid URL: no host");
  }

  Endpoint endpoint;
  // Plus signs in a query mean spaces, as the wiki itself would read them.
  for (auto param : url.params()) {
    endpoint.query.emplace_back(param.key, param.value);
  }
  url.remove_fragment();
  endpoint.postURL = std::string(url.buffer());
  return endpoint;
}

}  // namespace platform::mediawiki
