#include "platform/tmpl/date.h"

#include <array>

#include "platform/tmpl/bytes.h"

namespace platform::tmpl {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

using Time = DateTime;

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

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!isDigit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool parseTime(std::string_view s, Time& t) {
  // The fixed part, 2017-03-09T18:30:00: its digits are read without a
  // branch each and checked together.
  if (s.size() < 20) return false;
  const auto at = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[i])) - unsigned{'0'};
  };
  const unsigned y0 = at(0), y1 = at(1), y2 = at(2), y3 = at(3), mo0 = at(5), mo1 = at(6), d0 = at(8), d1 = at(9);
  const unsigned h0 = at(11), h1 = at(12), mi0 = at(14), mi1 = at(15), s0 = at(17), s1 = at(18);
  const bool over = (y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (mo0 > 9) | (mo1 > 9) | (d0 > 9) | (d1 > 9) | (h0 > 9) |
                    (h1 > 9) | (mi0 > 9) | (mi1 > 9) | (s0 > 9) | (s1 > 9);
  if (over || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return false;
  }
  t.year = static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3);
  t.month = static_cast<int>(mo0 * 10 + mo1);
  t.day = static_cast<int>(d0 * 10 + d1);
  t.hour = static_cast<int>(h0 * 10 + h1);
  t.minute = static_cast<int>(mi0 * 10 + mi1);
  t.second = static_cast<int>(s0 * 10 + s1);
  if (t.month < 1 || t.month > 12 || t.day < 1 || (t.day > 28 && t.day > daysInMonth(t.year, t.month)) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return false;
  }
  CopyBytes(t.text, s.data(), sizeof t.text);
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

// The longest text of each directive.
std::size_t directiveSize(char d) {
  switch (d) {
    case 'e':
    case 'I':
    case 'p': return 2;
    case 'j':
    case 'b':
    case 'a': return 3;
    case 'B':
    case 'A': return 9;  // September, Wednesday
    case 'z': return 5;
    case '%': return 1;
    default: return 0;
  }
}

// Where a directive that prints a field as written finds it in the time's
// text, and how long it is; size 0 for the others.
struct Field {
  std::uint32_t at, size;
};

Field fieldOf(char d) {
  switch (d) {
    case 'Y': return {0, 4};
    case 'y': return {2, 2};
    case 'm': return {5, 2};
    case 'd': return {8, 2};
    case 'H': return {11, 2};
    case 'M': return {14, 2};
    case 'S': return {17, 2};
    case 'F': return {0, 10};
    case 'T': return {11, 8};
    default: return {0, 0};
  }
}

char* two(char* at, int v, char fill) {
  at[0] = v < 10 ? fill : static_cast<char>('0' + v / 10);
  at[1] = static_cast<char>('0' + v % 10);
  return at + 2;
}

char* put(char* at, std::string_view s) {
  CopyBytes(at, s.data(), s.size());
  return at + s.size();
}

}  // namespace

Result<DateTime> ReadDateTime(std::string_view time) {
  Time t{};
  if (!parseTime(time, t)) {
    std::string shown(time.substr(0, 64));
    return Fail("date: cannot parse \"" + shown + "\" as an RFC 3339 time such as 2017-03-09T18:30:00Z");
  }
  return t;
}

Result<DateLayout> DateLayout::Read(std::string_view layout) {
  DateLayout l;
  l.layout_ = std::string(layout);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] != '%') {
      std::size_t next = i + 1;
      while (next < layout.size() && layout[next] != '%') ++next;
      l.pieces_.push_back({kLiteral, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(next - i)});
      l.max_ += next - i;
      i = next - 1;
      continue;
    }
    if (++i == layout.size()) return Fail("date: layout ends with a lone %");
    if (const Field f = fieldOf(layout[i]); f.size != 0) {
      l.pieces_.push_back({kField, f.at, f.size});
      l.max_ += f.size;
      continue;
    }
    const std::size_t size = directiveSize(layout[i]);
    if (size == 0) return Fail(std::string("date: unknown directive %") + layout[i] + " in layout");
    l.pieces_.push_back({layout[i], 0, 0});
    l.max_ += size;
  }
  return l;
}

std::vector<std::string_view> DateLayout::Literals() const {
  std::vector<std::string_view> literals;
  for (const Piece& p : pieces_) {
    if (p.directive == kLiteral) literals.push_back(std::string_view(layout_).substr(p.at, p.size));
  }
  return literals;
}

char* DateLayout::Format(const DateTime& t, char* at) const {
  for (const Piece& p : pieces_) {
    switch (p.directive) {
      case kLiteral: at = put(at, std::string_view(layout_.data() + p.at, p.size)); break;
      case kField: at = put(at, std::string_view(t.text + p.at, p.size)); break;
      case 'e': at = two(at, t.day, ' '); break;
      case 'j': {
        const int n = dayOfYear(t);
        *at++ = static_cast<char>('0' + n / 100);
        at = two(at, n % 100, '0');
        break;
      }
      case 'B': at = put(at, kMonths[t.month - 1]); break;
      case 'b': at = put(at, kMonths[t.month - 1].substr(0, 3)); break;
      case 'A': at = put(at, kDays[weekday(t)]); break;
      case 'a': at = put(at, kDays[weekday(t)].substr(0, 3)); break;
      case 'I': at = two(at, t.hour % 12 == 0 ? 12 : t.hour % 12, '0'); break;
      case 'p': at = put(at, t.hour < 12 ? "AM" : "PM"); break;
      case 'z': {
        const int off = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
        *at++ = t.offsetMinutes < 0 ? '-' : '+';
        at = two(at, off / 60, '0');
        at = two(at, off % 60, '0');
        break;
      }
      case '%': *at++ = '%'; break;
    }
  }
  return at;
}

Result<void> AppendDate(std::string_view layout, std::string_view time, std::string& out) {
  auto t = ReadDateTime(time);
  if (!t) return std::unexpected(std::move(t.error()));
  auto l = DateLayout::Read(layout);
  if (!l) return std::unexpected(std::move(l.error()));
  const std::size_t before = out.size();
  out.resize(before + l->MaxSize());
  char* end = l->Format(*t, out.data() + before);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return {};
}

}  // namespace platform::tmpl
