// printf's verbs and the date formatter.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tmpl/date.h"
#include "platform/tmpl/format.h"

namespace platform::tmpl {
namespace {

struct PrintfCase {
  const char* name;
  const char* format;
  std::vector<Datum> args;
  const char* want;
};

class Printf : public ::testing::TestWithParam<PrintfCase> {};

TEST_P(Printf, Formats) {
  const PrintfCase& c = GetParam();
  std::string out = "before|";
  Sprintf(c.format, c.args, out);
  EXPECT_EQ(out, std::string("before|") + c.want);
}

std::string printfName(const ::testing::TestParamInfo<PrintfCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Verbs, Printf,
    ::testing::Values(
        PrintfCase{"text",
                   "%s|%5s|%-5s|%.2s",
                   {Datum::View("ab"), Datum::View("ab"), Datum::View("ab"), Datum::View("äbc")},
                   "ab|   ab|ab   |äb"},
        PrintfCase{"integers",
                   "%d|%05d|%+d|%x|%X|%#x|%3d",
                   {Datum::Int(42), Datum::Int(-42), Datum::Int(7), Datum::Int(255), Datum::Int(255), Datum::Int(255),
                    Datum::Int(5)},
                   "42|-0042|+7|ff|FF|0xff|  5"},
        PrintfCase{"floats",
                   "%f|%.2f|%8.3f|%e|%g",
                   {Datum::Double(3.14159), Datum::Double(2.005), Datum::Double(-1.5), Datum::Double(1234.5),
                    Datum::Double(0.000012)},
                   "3.141590|2.00|  -1.500|1.234500e+03|1.2e-05"},
        PrintfCase{"int_as_float", "%.1f", {Datum::Int(3)}, "3.0"},
        PrintfCase{
            "float_precisions",
            "%.0f|%.3e|%.3g|%.10g|%08.2f|%f",
            {Datum::Double(2.5), Datum::Double(-0.00012345), Datum::Double(1234567.0), Datum::Double(0.1),
             Datum::Double(-3.14159), Datum::Double(1e300)},
            "2|-1.234e-04|1.23e+06|0.1|-0003.14|"
            "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704"
            "4438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689532349707999"
            "45081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.000000"},
        PrintfCase{"values",
                   "%v %v %v %v",
                   {Datum::Bool(true), Datum(), Datum::Double(2.5), Datum::View("x")},
                   "true <nil> 2.5 x"},
        PrintfCase{"quoted", "%q %q", {Datum::View("a\"b\n\xE2\x80\xA8"), Datum::Int('x')}, "\"a\\\"b\\n\\u2028\" 'x'"},
        PrintfCase{"hex_text", "%x %X", {Datum::View("hi"), Datum::View("\xff")}, "6869 FF"},
        PrintfCase{"percent", "100%%", {}, "100%"},
        PrintfCase{"mismatch", "%d %s", {Datum::View("x"), Datum::Int(1)}, "%!d(string=x) %!s(int=1)"},
        PrintfCase{"missing_and_extra", "%s %s", {Datum::View("a")}, "a %!s(MISSING)"},
        PrintfCase{"extra", "%s", {Datum::View("a"), Datum::Int(2)}, "a%!(EXTRA int=2)"},
        PrintfCase{"no_verb", "abc%", {}, "abc%!(NOVERB)"}),
    printfName);

struct DateCase {
  const char* name;
  const char* layout;
  const char* time;
  const char* want;
};

class Date : public ::testing::TestWithParam<DateCase> {};

TEST_P(Date, Formats) {
  const DateCase& c = GetParam();
  std::string out = "before|";
  auto r = AppendDate(c.layout, c.time, out);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(out, std::string("before|") + c.want);
}

std::string dateName(const ::testing::TestParamInfo<DateCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Layouts, Date,
    ::testing::Values(
        DateCase{"all_fields", "%Y-%m-%d %H:%M:%S", "2017-03-09T18:30:05Z", "2017-03-09 18:30:05"},
        DateCase{"names", "%A %a %B %b", "2017-03-09T18:30:00Z", "Thursday Thu March Mar"},
        DateCase{"space_padded_day", "[%e] [%d]", "2017-03-09T18:30:00Z", "[ 9] [09]"},
        DateCase{"fraction_ignored", "%e %B %Y", "2017-03-09T18:30:00.5Z", " 9 March 2017"},
        DateCase{"percent", "100%% %Y", "1999-12-31T23:59:59Z", "100% 1999"},
        DateCase{"leap_day_weekday", "%a %d %b %Y %j", "2016-02-29T00:00:00Z", "Mon 29 Feb 2016 060"},
        DateCase{"century_not_leap", "%A", "1900-03-01T00:00:00Z", "Thursday"},
        DateCase{"twelve_hour", "%I:%M %p", "2017-03-09T00:05:00Z", "12:05 AM"},
        DateCase{"offset", "%F %T %z", "2017-03-09T18:30:00+05:30", "2017-03-09 18:30:00 +0530"},
        DateCase{"before_1970", "%A %e %B %Y", "1969-07-20T20:17:00Z", "Sunday 20 July 1969"},
        DateCase{"day_of_year", "%j %j %j", "2016-12-31T00:00:00Z", "366 366 366"},
        DateCase{
            "long_layout",
            "Published on %A, the %e of %B in the year %Y, at %H:%M:%S in the %p, day %j of the year; %A %A %A %A %B "
            "%B",
            "2017-09-27T18:30:05Z",
            "Published on Wednesday, the 27 of September in the year 2017, at 18:30:05 in the PM, day 270 of the year; "
            "Wednesday Wednesday Wednesday Wednesday September September"}),
    dateName);

TEST(Date, RejectsTextThatIsNoRfc3339Time) {
  for (const char* bad :
       {"", "2017-03-09", "2017-03-09 18:30:00", "2017-02-29T00:00:00Z", "2017-03-09T24:00:00Z", "2017-03-09T18:30:00",
        "2017-03-09T18:30:00.Z", "0000-00-00T00:00:00Z", "2017-03-09T18:30:00Zjunk"}) {
    std::string out;
    EXPECT_FALSE(AppendDate("%Y", bad, out).has_value()) << bad;
  }
  std::string out;
  auto unknown = AppendDate("%Q", "2017-03-09T18:30:00Z", out);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "date: unknown directive %Q in layout");
}

}  // namespace
}  // namespace platform::tmpl
