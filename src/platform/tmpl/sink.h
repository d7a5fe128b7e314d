// Where executed output goes. Execution writes in pieces as it goes, so a
// caller that streams to a socket sees the output that preceded an error,
// and a sink whose reader is gone can stop the execution.
#pragma once

#include <string>
#include <string_view>

namespace platform::tmpl {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // True once nobody reads what is written: execution then stops writing
  // (it asks after each write, and finishes without an error).
  virtual bool Closed() const { return false; }
};

// Collects the output in memory.
class StringSink final : public Sink {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& Text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace platform::tmpl
