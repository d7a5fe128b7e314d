#include "platform/http/date.h"

#include <ctime>

#include <fmt/format.h>

namespace platform::http {

// Every file response carries one (Last-Modified), so this is calendar
// arithmetic: gmtime_r takes glibc's time-zone lock, which all lanes share.
std::string FormatHTTPDate(HTTPTime t) {
  using namespace std::chrono;
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_days day = floor<std::chrono::days>(t);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(t - day);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[weekday(day).c_encoding()],
                     static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                     static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                     time.seconds().count());
}

std::optional<HTTPTime> ParseHTTPDate(std::string_view text) {
  std::string s(text);
  // strptime's %a and %b accept English names in the C locale, which is the
  // locale this process never leaves.
  for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                             "%a %b %e %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), format, &tm);
    if (end != nullptr && *end == '\0')
      return HTTPTime(std::chrono::seconds(timegm(&tm)));
  }
  return std::nullopt;
}

}  // namespace platform::http
