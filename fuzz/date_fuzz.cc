// Date texts as the database and HTTP clients hand them over.
//
// Archive dates ("2017-03-09 18:30:00.5"): a text is accepted exactly when it
// has the documented shape and names a real day and time; an accepted text
// prints as the same fields in RFC 3339 ("2017-03-09T18:30:00.5Z"), and that
// print read back as an archive date is the same point in time.
//
// HTTP dates: a date that parses prints as an IMF-fixdate that parses back to
// the same second.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "model/datetime.h"
#include "platform/http/date.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view got) {
  std::fprintf(stderr, "date_fuzz: %s\n  input: \"%.*s\"\n  got:   \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(got.size()), got.data());
  std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The archive date's shape, written independently of the parser: what it
// must print as in RFC 3339, or nothing when it must be refused.
std::optional<std::string> expectedRFC3339(std::string_view t) {
  auto digitsAt = [&t](std::size_t at, std::size_t n) {
    if (at + n > t.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
      if (!isDigit(t[i])) return false;
    return true;
  };
  if (!digitsAt(0, 4) || t.size() < 10 || t[4] != '-' || !digitsAt(5, 2) || t[7] != '-' || !digitsAt(8, 2))
    return std::nullopt;
  if (t.size() < 11 || t[10] != ' ') return std::nullopt;
  std::size_t at = 11;
  std::size_t hourDigits = digitsAt(at, 2) ? 2 : digitsAt(at, 1) ? 1 : 0;
  if (hourDigits == 0) return std::nullopt;
  int hour = number(t.substr(at, hourDigits));
  at += hourDigits;
  if (at >= t.size() || t[at] != ':' || !digitsAt(at + 1, 2) || at + 3 >= t.size() || t[at + 3] != ':' ||
      !digitsAt(at + 4, 2))
    return std::nullopt;
  int minute = number(t.substr(at + 1, 2));
  int second = number(t.substr(at + 4, 2));
  at += 6;
  std::string fraction;
  if (at + 1 < t.size() && t[at] == '.' && isDigit(t[at + 1])) {
    for (++at; at < t.size() && isDigit(t[at]); ++at)
      if (fraction.size() < 6) fraction += t[at];
  }
  if (at != t.size()) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();

  using namespace std::chrono;
  year_month_day date{year(number(t.substr(0, 4))), month(static_cast<unsigned>(number(t.substr(5, 2)))),
                      day(static_cast<unsigned>(number(t.substr(8, 2))))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  char clock[16];
  std::snprintf(clock, sizeof clock, "T%02d:%02d:%02d", hour, minute, second);
  return std::string(t.substr(0, 10)) + clock + (fraction.empty() ? "" : "." + fraction) + "Z";
}

void archiveDate(std::string_view input) {
  auto parsed = model::ParseDateTime(input);
  auto expected = expectedRFC3339(input);
  if (!parsed) {
    if (expected) fail("a valid archive date was refused", input, parsed.error().message);
    return;
  }
  std::string printed = model::FormatRFC3339(*parsed);
  if (!expected) fail("an invalid archive date was accepted", input, printed);
  if (printed != *expected) fail("the RFC 3339 print differs from the date read", input, printed);

  std::string back = printed.substr(0, printed.size() - 1);  // without the "Z"
  back[10] = ' ';
  auto reread = model::ParseDateTime(back);
  if (!reread || *reread != *parsed) fail("the printed date reads back as another time", input, back);
}

void httpDate(std::string_view input) {
  auto parsed = platform::http::ParseHTTPDate(input);
  if (!parsed) return;
  std::string printed = platform::http::FormatHTTPDate(*parsed);
  auto reread = platform::http::ParseHTTPDate(printed);
  if (!reread || *reread != *parsed) fail("the printed HTTP date reads back as another time", input, printed);
  if (printed.size() != 29 || !printed.ends_with(" GMT")) fail("not an IMF-fixdate", input, printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  archiveDate(input);
  httpDate(input);
  return 0;
}
