#include "platform/http/date.h"

#include <ctime>

namespace platform::http {

std::string FormatHTTPDate(HTTPTime t) {
  std::time_t secs = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm gmt{};
  gmtime_r(&secs, &gmt);
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d GMT", days[gmt.tm_wday],
                        gmt.tm_mday, months[gmt.tm_mon], gmt.tm_year + 1900LL, gmt.tm_hour,
                        gmt.tm_min, gmt.tm_sec);
  return std::string(buf, static_cast<std::size_t>(n));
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
