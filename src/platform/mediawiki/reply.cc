#include "platform/mediawiki/reply.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace platform::mediawiki {
namespace {

// The string member `key` of `object`, or "" when it is missing or no string.
std::string stringMember(const boost::json::object& object,
                         std::string_view key) {
  const auto* member = object.if_contains(key);
  if (member == nullptr || !member->is_string()) return {};
  return std::string(member->get_string());
}

}  // namespace

Result<LoginReply> ReadLoginReply(std::string_view body) {
  boost::system::error_code ec;
  const boost::json::value document = boost::json::parse(body, ec);
  if (ec) return Fail(ec.message());

  const auto* top = document.if_object();
  if (top == nullptr) {
    return Fail("Error logging in: the wiki's reply is not a JSON object");
  }
  if (const auto* error = top->if_contains("error");
      error != nullptr && error->is_object()) {
    std::string code = stringMember(error->get_object(), "code");
    if (!code.empty()) {
      return Fail(code + ": " + stringMember(error->get_object(), "info"));
    }
  }
  const auto* login = top->if_contains("login");
  if (login == nullptr || !login->is_object() ||
      stringMember(login->get_object(), "result").empty()) {
    return Fail("Error logging in: the wiki's reply has no login result");
  }
  return LoginReply{stringMember(login->get_object(), "result"),
                    stringMember(login->get_object(), "token")};
}

}  // namespace platform::mediawiki
