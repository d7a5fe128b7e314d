// Points in time as the archive stores them: date-and-time text without a
// zone, read as UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace model {

// Microseconds: the finest fraction the database stores, and 64 bits of
// them reach far past the years 0000 to 9999, where in-story dates may lie
// (nanoseconds would end in 1677 and 2262).
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// Reads "2017-03-09 18:30:00": four-digit year, month 01-12, a day that the
// month has, one space, hour 0-23 in one or two digits, two-digit minute and
// second. A fraction of a second after the seconds ("18:30:00.5") is kept to
// the microsecond. Anything else fails, including the zero date.
platform::Result<Time> ParseDateTime(std::string_view text);

// RFC 3339 in UTC: "2017-03-09T18:30:00Z", with fraction digits only when
// the fraction is not zero ("2017-03-09T18:30:00.5Z").
std::string FormatRFC3339(Time time);

// The same into a caller's buffer, for code that formats dates by the thousand.
inline constexpr std::size_t RFC3339Size = 40;
std::string_view FormatRFC3339(Time time, char (&buf)[RFC3339Size]);

// A time's RFC 3339 text, made once and kept beside the time by data that
// prints the same dates many times. It answers only for the time it was made
// from, so data changed after Keep never shows a stale text.
class RFC3339Text {
 public:
  void Keep(Time time);
  // The same for a time just read from its stored text: the common shape,
  // "2017-03-09 18:30:00", becomes "2017-03-09T18:30:00Z" without arithmetic.
  void Keep(Time time, std::string_view stored);
  std::optional<std::string_view> For(Time time) const {
    if (size_ == 0 || time != time_) return std::nullopt;
    return std::string_view(text_, size_);
  }

  // The same text kept for the same time, or none kept by either.
  bool operator==(const RFC3339Text& other) const {
    if (size_ == 0 || other.size_ == 0) return size_ == other.size_;
    return time_ == other.time_ && std::string_view(text_, size_) == std::string_view(other.text_, other.size_);
  }

 private:
  Time time_{};
  std::uint8_t size_ = 0;  // none kept
  char text_[31];          // the longest text of years 0000-9999 takes 27
};

}  // namespace model
