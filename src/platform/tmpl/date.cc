#include "platform/tmpl/date.h"

#include <array>
#include <cstdio>

namespace platform::tmpl {
namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct Time {
  int year, month, day, hour, minute, second;
  int offsetMinutes = 0;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

int dayOfYear(const Time& t) {
  int n = t.day;
  for (int m = 1; m < t.month; ++m) n += daysInMonth(t.year, m);
  return n;
}

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year
// eras so that the arithmetic stays in small integers.
long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int weekday(const Time& t) {
  long days = daysFromCivil(t.year, t.month, t.day);
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool parseTime(std::string_view s, Time& t) {
  if (!digits(s, 0, 4, t.year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, t.month) || s[7] != '-' ||
      !digits(s, 8, 2, t.day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, t.hour) || s[13] != ':' ||
      !digits(s, 14, 2, t.minute) || s[16] != ':' || !digits(s, 17, 2, t.second)) {
    return false;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return false;
  }
  std::size_t i = 19;
  if (s[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int h, m;
    if (i + 6 != s.size() || !digits(s, i + 1, 2, h) || s[i + 3] != ':' || !digits(s, i + 4, 2, m) || h > 23 ||
        m > 59) {
      return false;
    }
    t.offsetMinutes = (s[i] == '-' ? -1 : 1) * (h * 60 + m);
    return true;
  }
  return false;
}

void two(int v, char fill, std::string& out) {
  out.push_back(v < 10 ? fill : static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

Result<std::string> FormatDate(std::string_view layout, std::string_view time) {
  Time t{};
  if (!parseTime(time, t)) {
    std::string shown(time.substr(0, 64));
    return Fail("date: cannot parse \"" + shown + "\" as an RFC 3339 time such as 2017-03-09T18:30:00Z");
  }
  std::string out;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] != '%') {
      out.push_back(layout[i]);
      continue;
    }
    if (++i == layout.size()) return Fail("date: layout ends with a lone %");
    char buf[16];
    switch (layout[i]) {
      case 'Y':
        two(t.year / 100, '0', out);
        two(t.year % 100, '0', out);
        break;
      case 'y': two(t.year % 100, '0', out); break;
      case 'm': two(t.month, '0', out); break;
      case 'd': two(t.day, '0', out); break;
      case 'e': two(t.day, ' ', out); break;
      case 'j':
        std::snprintf(buf, sizeof buf, "%03d", dayOfYear(t));
        out += buf;
        break;
      case 'B': out += kMonths[t.month - 1]; break;
      case 'b': out.append(kMonths[t.month - 1], 3); break;
      case 'A': out += kDays[weekday(t)]; break;
      case 'a': out.append(kDays[weekday(t)], 3); break;
      case 'H': two(t.hour, '0', out); break;
      case 'I': two(t.hour % 12 == 0 ? 12 : t.hour % 12, '0', out); break;
      case 'M': two(t.minute, '0', out); break;
      case 'S': two(t.second, '0', out); break;
      case 'p': out += t.hour < 12 ? "AM" : "PM"; break;
      case 'F':
        two(t.year / 100, '0', out);
        two(t.year % 100, '0', out);
        out.push_back('-');
        two(t.month, '0', out);
        out.push_back('-');
        two(t.day, '0', out);
        break;
      case 'T':
        two(t.hour, '0', out);
        out.push_back(':');
        two(t.minute, '0', out);
        out.push_back(':');
        two(t.second, '0', out);
        break;
      case 'z': {
        int off = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
        out.push_back(t.offsetMinutes < 0 ? '-' : '+');
        two(off / 60, '0', out);
        two(off % 60, '0', out);
        break;
      }
      case '%': out.push_back('%'); break;
      default:
        return Fail(std::string("date: unknown directive %") + layout[i] + " in layout");
    }
  }
  return out;
}

}  // namespace platform::tmpl
