#include "platform/mediawiki/transfer.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "platform/mediawiki/multi.h"
#include "platform/task/task.h"

namespace platform::mediawiki {
namespace {

// Login replies are a few hundred bytes; anything near this is not a wiki.
constexpr size_t maxReply = 1 << 20;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Transfer::Transfer(Clock::time_point deadline) : deadline_(deadline) {}

Result<std::unique_ptr<Transfer>> Transfer::Open(const std::string& url, const std::string& userAgent,
                                                 std::chrono::milliseconds connect, Clock::time_point deadline) {
  initCurlOnce();
  std::unique_ptr<Transfer> transfer(new Transfer(deadline));
  transfer->handle_.reset(curl_easy_init());
  CURL* raw = transfer->handle_.get();
  if (raw == nullptr) return Fail("curl_easy_init failed");

  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(raw, option, value);
  };
  set(CURLOPT_ERRORBUFFER, transfer->errors_);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_USERAGENT, userAgent.c_str());
  // Only the wiki's own answer counts: redirects are not followed, so the
  // password never travels to an address other than the configured one.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Straight to the wiki, whatever proxy the environment names (http_proxy,
  // HTTPS_PROXY, ALL_PROXY): members' passwords go nowhere else.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_NOSIGNAL, 1L);    // timeouts without SIGALRM, safe in threads
  set(CURLOPT_COOKIEFILE, "");  // empty in-memory cookie engine
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  set(CURLOPT_WRITEFUNCTION, &Transfer::collect);
  set(CURLOPT_WRITEDATA, transfer.get());
  if (code != CURLE_OK) return Fail(transfer->failure(code));
  return transfer;
}

size_t Transfer::collect(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const size_t bytes = size * count;
  if (transfer->body_.size() + bytes > maxReply) {
    transfer->tooLarge_ = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  transfer->body_.append(data, bytes);
  return bytes;
}

Result<std::string> Transfer::Post(const std::string& form) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  CURL* handle = handle_.get();
  body_.clear();
  errors_[0] = '\0';

  // What is left of the attempt's time; at least 1 ms, since 0 means none.
  const auto left = duration_cast<milliseconds>(deadline_ - Clock::now());
  const long timeout = std::max<long>(1, static_cast<long>(left.count()));

  CURLcode code = curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout);
  if (code == CURLE_OK) {
    code = curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  }
  if (code == CURLE_OK) {
    code = curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, form.c_str());
  }
  if (code == CURLE_OK) {
    if (task::InTask()) {
      // The lane's multi handle keeps one cache of connections for all its
      // sign-ins: each request closes its own, so that no sign-in's
      // connection outlives it or serves another.
      code = curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
      if (code == CURLE_OK) {
        auto done = PerformInTask(handle);
        if (!done) return std::unexpected(done.error());
        code = *done;
      }
    } else {
      code = curl_easy_perform(handle);
    }
  }
  if (code != CURLE_OK) {
    if (tooLarge_) {
      return Fail(fmt::format("the wiki's reply is larger than {} bytes", maxReply));
    }
    return Fail(failure(code));
  }
  return std::move(body_);
}

std::string Transfer::failure(CURLcode code) const {
  std::string message = errors_;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (message.empty()) message = curl_easy_strerror(code);
  return message;
}

}  // namespace platform::mediawiki
