// Reading the wiki's answer to action=login.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::mediawiki {

struct LoginReply {
  std::string result;  // login.result: "Success", "NeedToken", "Failed", ...
  std::string token;   // login.token, sent with "NeedToken"
};

// Fails with "code: info" when the body is an API error object, and with
// the JSON decoder's message when it is not JSON, not an object, or holds a
// login result or token that is not a string. A reply without a login
// result gives an empty `result`.
Result<LoginReply> ReadLoginReply(std::string_view body);

}  // namespace platform::mediawiki
