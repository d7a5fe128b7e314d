#include "platform/mediawiki/reply.h"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace platform::mediawiki {
namespace {

std::string decoderMessage(boost::json::error code) { return boost::json::make_error_code(code).message(); }

// The string member `key` of `object`, or "" when it is missing or no string.
std::string stringMember(const boost::json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  if (member == nullptr || !member->is_string()) return {};
  return std::string(member->get_string());
}

// A text field of the reply as a typed decoder reads it: missing or null
// leaves it empty, a string fills it, anything else is the decoder's error.
Result<std::string> textField(const boost::json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  if (member == nullptr || member->is_null()) return std::string();
  if (!member->is_string()) return Fail(decoderMessage(boost::json::error::not_string));
  return std::string(member->get_string());
}

}  // namespace

Result<LoginReply> ReadLoginReply(std::string_view body) {
  boost::system::error_code ec;
  const boost::json::value document = boost::json::parse(body, ec);
  if (ec) return Fail(ec.message());

  const auto* top = document.if_object();
  if (top == nullptr) return Fail(decoderMessage(boost::json::error::not_object));
  if (const auto* error = top->if_contains("error"); error != nullptr && error->is_object()) {
    std::string code = stringMember(error->get_object(), "code");
    if (!code.empty()) {
      return Fail(code + ": " + stringMember(error->get_object(), "info"));
    }
  }

  // No "login" object means an empty result, which the caller reports as
  // "Error logging in: " with nothing after it.
  LoginReply reply;
  const auto* login = top->if_contains("login");
  if (login == nullptr || login->is_null()) return reply;
  if (!login->is_object()) return Fail(decoderMessage(boost::json::error::not_object));
  auto result = textField(login->get_object(), "result");
  if (!result) return std::unexpected(result.error());
  auto token = textField(login->get_object(), "token");
  if (!token) return std::unexpected(token.error());
  reply.result = std::move(*result);
  reply.token = std::move(*token);
  return reply;
}

}  // namespace platform::mediawiki
