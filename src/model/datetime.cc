#include "model/datetime.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace model {
namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `at`, advancing it.
bool digits(std::string_view text, std::size_t& at, std::size_t width, int& value) {
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += width;
  return true;
}

bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

platform::Result<Time> parseFailure(std::string_view text, std::string_view why) {
  return platform::Fail(fmt::format("cannot read the date \"{}\": {}", text, why));
}

// The shape nearly every stored value has, "2017-03-09 18:30:00", read at
// fixed positions; nullopt for anything else, which the full reading takes.
std::optional<Time> plainDateTime(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int v[6];
  static constexpr std::size_t at[6] = {0, 5, 8, 11, 14, 17};
  for (std::size_t i = 0; i < 6; ++i) {
    const unsigned hi = static_cast<unsigned char>(text[at[i]]) - '0';
    const unsigned lo = static_cast<unsigned char>(text[at[i] + 1]) - '0';
    if (hi > 9 || lo > 9) return std::nullopt;
    v[i] = static_cast<int>(hi * 10 + lo);
  }
  const unsigned y2 = static_cast<unsigned char>(text[2]) - '0', y3 = static_cast<unsigned char>(text[3]) - '0';
  if (y2 > 9 || y3 > 9) return std::nullopt;
  const int year = v[0] * 100 + static_cast<int>(y2 * 10 + y3);
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(v[1])),
                            std::chrono::day(static_cast<unsigned>(v[2]))};
  if (!date.ok() || v[3] > 23 || v[4] > 59 || v[5] > 59) return std::nullopt;
  return Time(sys_days(date)) + hours(v[3]) + minutes(v[4]) + seconds(v[5]);
}

}  // namespace

platform::Result<Time> ParseDateTime(std::string_view text) {
  if (auto plain = plainDateTime(text)) return *plain;
  std::size_t at = 0;
  int year, month, day, hour, minute, second;
  if (!digits(text, at, 4, year) || !literal(text, at, '-') || !digits(text, at, 2, month) || !literal(text, at, '-') ||
      !digits(text, at, 2, day)) {
    return parseFailure(text, "expected a date as YYYY-MM-DD");
  }
  if (!literal(text, at, ' ')) return parseFailure(text, "expected a time of day after the date");
  if (!digits(text, at, 2, hour) && !digits(text, at, 1, hour)) {
    return parseFailure(text, "expected an hour");
  }
  if (!literal(text, at, ':') || !digits(text, at, 2, minute) || !literal(text, at, ':') ||
      !digits(text, at, 2, second)) {
    return parseFailure(text, "expected a time of day as HH:MM:SS");
  }
  microseconds fraction{0};
  if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '0' && text[at + 1] <= '9') {
    ++at;
    // Digits past the microsecond are read and dropped.
    std::int64_t scale = 100'000;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      fraction += microseconds((text[at] - '0') * scale);
      scale /= 10;
    }
  }
  if (at != text.size()) return parseFailure(text, "unexpected text after the time");
  if (month < 1 || month > 12) return parseFailure(text, "month out of range");
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (day < 1 || !date.ok()) return parseFailure(text, "day out of range");
  if (hour > 23) return parseFailure(text, "hour out of range");
  if (minute > 59) return parseFailure(text, "minute out of range");
  if (second > 59) return parseFailure(text, "second out of range");
  return Time(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) + fraction;
}

namespace {

// Writes n decimal digits of value, zero-padded, at out.
char* putDigits(char* out, unsigned value, int n) {
  for (int k = n - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + n;
}

}  // namespace

// By hand rather than through a formatting library: a page list formats
// three dates for each of thousands of headers.
std::string FormatRFC3339(Time time) {
  char buf[RFC3339Size];
  return std::string(FormatRFC3339(time, buf));
}

std::string_view FormatRFC3339(Time time, char (&buf)[RFC3339Size]) {
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss<microseconds> clock(time - day);
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) {
    auto r = fmt::format_to_n(buf, RFC3339Size, "{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year,
                              static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                              clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    return std::string_view(buf, r.out);
  }
  char* p = putDigits(buf, static_cast<unsigned>(year), 4);
  *p++ = '-';
  p = putDigits(p, static_cast<unsigned>(date.month()), 2);
  *p++ = '-';
  p = putDigits(p, static_cast<unsigned>(date.day()), 2);
  *p++ = 'T';
  p = putDigits(p, static_cast<unsigned>(clock.hours().count()), 2);
  *p++ = ':';
  p = putDigits(p, static_cast<unsigned>(clock.minutes().count()), 2);
  *p++ = ':';
  p = putDigits(p, static_cast<unsigned>(clock.seconds().count()), 2);
  if (auto fraction = static_cast<unsigned>(clock.subseconds().count()); fraction != 0) {
    *p++ = '.';
    char* digits = p;
    p = putDigits(p, fraction, 6);
    while (p > digits && p[-1] == '0') --p;
  }
  *p++ = 'Z';
  return std::string_view(buf, static_cast<std::size_t>(p - buf));
}

void RFC3339Text::Keep(Time time) {
  char buf[RFC3339Size];
  const std::string_view text = FormatRFC3339(time, buf);
  size_ = 0;
  if (text.size() > sizeof text_) return;
  std::copy(text.begin(), text.end(), text_);
  time_ = time;
  size_ = static_cast<std::uint8_t>(text.size());
}

void RFC3339Text::Keep(Time time, std::string_view stored) {
  if (stored.size() != 19 || stored[10] != ' ') {
    Keep(time);
    return;
  }
  std::copy(stored.begin(), stored.end(), text_);
  text_[10] = 'T';
  text_[19] = 'Z';
  time_ = time;
  size_ = 20;
}

}  // namespace model
