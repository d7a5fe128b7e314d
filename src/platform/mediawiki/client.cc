#include "platform/mediawiki/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/mediawiki/endpoint.h"
#include "platform/mediawiki/form.h"
#include "platform/mediawiki/reply.h"
#include "platform/mediawiki/transfer.h"

namespace platform::mediawiki {
namespace {

// Parameters every request sets itself; the endpoint's query cannot
// override them. "lgtoken" joins them on the second request only.
constexpr std::array<std::string_view, 4> ownParams = {"action", "lgname", "lgpassword", "format"};

std::string clientIdentification() {
  return std::string("talewell-mediawiki/" TW_VERSION " libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace

Client::Client(std::string postURL, Params extra, std::string userAgent, Timeouts timeouts, Slots* slots)
    : postURL_(std::move(postURL)),
      extra_(std::move(extra)),
      userAgent_(std::move(userAgent)),
      timeouts_(timeouts),
      slots_(slots) {}

Result<Client> Client::Make(std::string_view apiURL, std::string_view identification, Timeouts timeouts, Slots* slots) {
  auto endpoint = ParseEndpoint(apiURL);
  if (!endpoint) return std::unexpected(endpoint.error());
  Params extra;
  for (auto& [name, value] : endpoint->query) {
    if (std::ranges::find(ownParams, name) == ownParams.end()) {
      extra.emplace_back(std::move(name), std::move(value));
    }
  }
  std::string userAgent = clientIdentification();
  userAgent += ' ';
  userAgent += identification;
  return Client(std::move(endpoint->postURL), std::move(extra), std::move(userAgent), timeouts, slots);
}

std::string Client::form(std::string_view user, std::string_view password, const std::string* token) const {
  Params fields = {
      {"action", "login"}, {"lgname", std::string(user)}, {"lgpassword", std::string(password)}, {"format", "json"}};
  if (token != nullptr) fields.emplace_back("lgtoken", *token);
  for (const auto& param : extra_) {
    if (token == nullptr || param.first != "lgtoken") fields.push_back(param);
  }
  return EncodeForm(fields);
}

Result<void> Client::Login(std::string_view user, std::string_view password) const {
  if (user.empty()) return Fail("empty username supplied");
  if (password.empty()) return Fail("empty password supplied");

  std::optional<Slots::Held> slot;
  if (slots_ != nullptr) {
    slot = slots_->TryTake();
    if (!slot) return Fail(std::string(BusyMessage));
  }

  const auto deadline = Transfer::Clock::now() + timeouts_.total;
  auto transfer = Transfer::Open(postURL_, userAgent_, timeouts_.connect, deadline);
  if (!transfer) return std::unexpected(transfer.error());

  auto body = (*transfer)->Post(form(user, password, nullptr));
  if (!body) return std::unexpected(body.error());
  auto reply = ReadLoginReply(*body);
  if (!reply) return std::unexpected(reply.error());
  if (reply->result == "Success") return {};
  if (reply->result != "NeedToken") {
    return Fail("Error logging in: " + reply->result);
  }

  // The token belongs to the session the first reply's cookies carry; the
  // same handle's cookie engine sends them all back, whatever their names.
  body = (*transfer)->Post(form(user, password, &reply->token));
  if (!body) return std::unexpected(body.error());
  reply = ReadLoginReply(*body);
  if (!reply) return std::unexpected(reply.error());
  if (reply->result != "Success") {
    return Fail("Error logging in: " + reply->result);
  }
  return {};
}

}  // namespace platform::mediawiki
