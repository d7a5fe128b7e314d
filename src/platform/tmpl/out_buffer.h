// The executor's output: a fixed buffer that fills with short appends and
// goes to the sink in large pieces. Its appends have the std::string names
// so that the escapers can write to either.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/tmpl/bytes.h"
#include "platform/tmpl/sink.h"

namespace platform::tmpl {

class OutBuffer {
 public:
  static constexpr std::size_t kSize = 16 * 1024;

  explicit OutBuffer(Sink& sink) : sink_(sink), buf_(std::make_unique_for_overwrite<char[]>(kSize)) {
    cur_ = buf_.get();
    end_ = cur_ + kSize;
  }
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  [[gnu::always_inline]] void append(const char* p, std::size_t n) {
    if (n <= static_cast<std::size_t>(end_ - cur_)) {
      CopyBytes(cur_, p, n);
      cur_ += n;
    } else {
      spill(p, n);
    }
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) {
    if (cur_ == end_) Flush();
    *cur_++ = c;
  }

  // Room for n more bytes (n at most kSize) at the address returned; Commit
  // then says where the bytes written there end.
  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) Flush();
    return cur_;
  }
  void Commit(char* end) { cur_ = end; }

  void Flush() {
    if (cur_ != buf_.get()) write(std::string_view(buf_.get(), static_cast<std::size_t>(cur_ - buf_.get())));
    cur_ = buf_.get();
  }

  // The sink's reader is gone: what is appended goes nowhere.
  bool Closed() const { return closed_; }

 private:
  void write(std::string_view bytes) {
    if (closed_) return;
    sink_.Write(bytes);
    closed_ = sink_.Closed();
  }

  void spill(const char* p, std::size_t n) {
    Flush();
    if (n >= kSize) {
      write(std::string_view(p, n));
      return;
    }
    CopyBytes(cur_, p, n);
    cur_ += n;
  }

  Sink& sink_;
  std::unique_ptr<char[]> buf_;
  char* cur_;
  char* end_;
  bool closed_ = false;
};

}  // namespace platform::tmpl
