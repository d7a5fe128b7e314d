#include "platform/http/date.h"

#include <ctime>

#include <fmt/format.h>

namespace platform::http {

namespace {

void putDigits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Every file response carries one (Last-Modified) and every response a Date,
// so this is calendar arithmetic and digits put in place: gmtime_r takes
// glibc's time-zone lock, which all lanes share, and a general formatter cost
// more than the rest of a small file's response head.
std::string FormatHTTPDate(HTTPTime t) {
  using namespace std::chrono;
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_days day = floor<std::chrono::days>(t);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(t - day);
  const int year = static_cast<int>(date.year());
  const char* dayName = days[weekday(day).c_encoding()];
  const char* monthName = months[static_cast<unsigned>(date.month()) - 1];
  const auto hours = static_cast<unsigned>(time.hours().count());
  const auto minutes = static_cast<unsigned>(time.minutes().count());
  const auto secs = static_cast<unsigned>(time.seconds().count());
  if (year < 0 || year > 9999)  // no fixed width: the general way
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", dayName, static_cast<unsigned>(date.day()),
                       monthName, year, hours, minutes, secs);
  std::string out = "Www, DD Mmm YYYY HH:MM:SS GMT";
  out.replace(0, 3, dayName);
  putDigits(&out[5], static_cast<unsigned>(date.day()), 2);
  out.replace(8, 3, monthName);
  putDigits(&out[12], static_cast<unsigned>(year), 4);
  putDigits(&out[17], hours, 2);
  putDigits(&out[20], minutes, 2);
  putDigits(&out[23], secs, 2);
  return out;
}

std::optional<HTTPTime> ParseHTTPDate(std::string_view text) {
  std::string s(text);
  // strptime's %a and %b accept English names in the C locale, which is the
  // locale this process never leaves.
  for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), format, &tm);
    if (end != nullptr && *end == '\0') return HTTPTime(std::chrono::seconds(timegm(&tm)));
  }
  return std::nullopt;
}

}  // namespace platform::http
