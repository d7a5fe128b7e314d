// One libcurl easy handle for the requests of a single sign-in attempt; its
// in-memory cookie store starts empty and dies with it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "platform/error.h"

namespace platform::mediawiki {

class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  // Every Post ends by `deadline`, so the attempt as a whole does.
  static Result<std::unique_ptr<Transfer>> Open(const std::string& url, const std::string& userAgent,
                                                std::chrono::milliseconds connect, Clock::time_point deadline);

  // Posts a form-encoded body and returns the whole reply body, whatever the
  // HTTP status. Cookies set by earlier replies go along. Inside a task the
  // task suspends until the reply is in; on a plain thread the thread blocks.
  Result<std::string> Post(const std::string& form);

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };

  explicit Transfer(Clock::time_point deadline);
  static size_t collect(char* data, size_t size, size_t count, void* self);
  std::string failure(CURLcode code) const;

  std::unique_ptr<CURL, Cleanup> handle_;
  Clock::time_point deadline_;
  std::string body_;
  bool tooLarge_ = false;
  char errors_[CURL_ERROR_SIZE] = {};
};

}  // namespace platform::mediawiki
