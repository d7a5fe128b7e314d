// The date function: an RFC 3339 point in time formatted by a strftime-style
// layout with English month and day names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::tmpl {

// time: "2017-03-09T18:30:00Z", optionally with a fraction of a second and
// with a numeric offset instead of Z; the fields print as written.
// layout: %Y %y %m %d %e %j %B %b %A %a %H %I %M %S %p %F %T %z %%.
// Appends the formatted time to out; on failure out holds no complete
// result and the error says why.
Result<void> AppendDate(std::string_view layout, std::string_view time, std::string& out);

// The fields of a time, and its first 19 bytes (2017-03-09T18:30:00):
// the numeric fields print as written there.
struct DateTime {
  int year, month, day, hour, minute, second;
  int offsetMinutes = 0;
  char text[19];
};

Result<DateTime> ReadDateTime(std::string_view time);

// A layout read once, for templates that name it as a literal: formatting
// then costs no pass over the layout's text.
class DateLayout {
 public:
  static Result<DateLayout> Read(std::string_view layout);

  // The longest text Format can write.
  std::size_t MaxSize() const { return max_; }
  // Writes t formatted at `at`, which has room for MaxSize bytes; returns
  // the end of what it wrote.
  char* Format(const DateTime& t, char* at) const;
  // The literal text between the directives, in order.
  std::vector<std::string_view> Literals() const;

 private:
  // A directive's letter; kLiteral for the text layout_[at, at + size),
  // kField for a time's text[at, at + size).
  static constexpr char kLiteral = 0, kField = 1;
  struct Piece {
    char directive;
    std::uint32_t at, size;
  };

  std::string layout_;
  std::vector<Piece> pieces_;
  std::size_t max_ = 0;
};

}  // namespace platform::tmpl
