// A ResponseWriter that records what a handler wrote, for in-process tests.
#pragma once

#include <string>

#include "platform/http/response_writer.h"

namespace testing_support {

class RecordingWriter final : public platform::http::ResponseWriter {
 public:
  platform::http::Headers& Header() override { return header_; }
  void WriteHeader(int code) override {
    if (wroteHeader_) return;
    wroteHeader_ = true;
    status = code;
    sent = header_;
  }
  bool Write(std::string_view bytes) override {
    if (!wroteHeader_) WriteHeader(200);
    if (clientGone) {
      ++refusedWrites;
      return false;
    }
    body.append(bytes);
    return true;
  }

  int status = 200;
  std::string body;
  platform::http::Headers sent;  // the headers as they were when the status went out
  bool clientGone = false;       // set: Write keeps nothing and answers false
  int refusedWrites = 0;
  bool wroteHeader() const { return wroteHeader_; }

 private:
  platform::http::Headers header_;
  bool wroteHeader_ = false;
};

}  // namespace testing_support
