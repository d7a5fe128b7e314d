#include "model/datetime.h"

#include <gtest/gtest.h>

namespace model {
namespace {

using namespace std::chrono;

struct ParseCase {
  std::string name;
  std::string text;
  bool ok;
  std::string rfc3339;  // the parsed time, when it parses
};

class ParseDateTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDateTimeTest, ReadsTheArchiveForm) {
  const ParseCase& c = GetParam();
  auto parsed = ParseDateTime(c.text);
  ASSERT_EQ(parsed.has_value(), c.ok) << (parsed ? FormatRFC3339(*parsed) : parsed.error().message);
  if (c.ok) {
    EXPECT_EQ(FormatRFC3339(*parsed), c.rfc3339);
    // The text kept beside a time read from its stored form is the one the
    // time formats to, and answers for that time only.
    RFC3339Text kept;
    EXPECT_FALSE(kept.For(*parsed)) << "nothing kept yet";
    kept.Keep(*parsed, c.text);
    EXPECT_EQ(kept.For(*parsed), c.rfc3339);
    EXPECT_FALSE(kept.For(*parsed + microseconds(1)));
    kept.Keep(*parsed + seconds(1));
    EXPECT_EQ(kept.For(*parsed + seconds(1)), FormatRFC3339(*parsed + seconds(1)));
    EXPECT_FALSE(kept.For(*parsed));
  } else {
    EXPECT_NE(parsed.error().message.find(c.text), std::string::npos)
        << "the error should name the text: " << parsed.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDateTimeTest,
    ::testing::Values(
        ParseCase{"plain", "2017-03-09 18:30:00", true, "2017-03-09T18:30:00Z"},
        ParseCase{"midnight", "2000-01-01 00:00:00", true, "2000-01-01T00:00:00Z"},
        ParseCase{"last_second", "1999-12-31 23:59:59", true, "1999-12-31T23:59:59Z"},
        ParseCase{"one_digit_hour", "2017-03-09 8:05:09", true, "2017-03-09T08:05:09Z"},
        ParseCase{"tenth", "2017-03-09 18:30:00.5", true, "2017-03-09T18:30:00.5Z"},
        ParseCase{"micro", "2017-03-09 18:30:00.123456", true, "2017-03-09T18:30:00.123456Z"},
        ParseCase{"last_micro", "2017-03-09 18:30:00.000001", true, "2017-03-09T18:30:00.000001Z"},
        ParseCase{"beyond_micro", "2017-03-09 18:30:00.1234567", true, "2017-03-09T18:30:00.123456Z"},
        ParseCase{"year_0001", "0001-01-01 00:00:00", true, "0001-01-01T00:00:00Z"},
        ParseCase{"year_9999", "9999-12-31 23:59:59.999999", true, "9999-12-31T23:59:59.999999Z"},
        ParseCase{"zero_fraction", "2017-03-09 18:30:00.0", true, "2017-03-09T18:30:00Z"},
        ParseCase{"leap_day", "2016-02-29 12:00:00", true, "2016-02-29T12:00:00Z"},
        ParseCase{"leap_century", "2000-02-29 12:00:00", true, "2000-02-29T12:00:00Z"},
        ParseCase{"medieval", "1204-04-13 06:00:00", true, "1204-04-13T06:00:00Z"},
        ParseCase{"zero_date", "0000-00-00 00:00:00", false, ""},
        ParseCase{"zero_date_fraction", "0000-00-00 00:00:00.0", false, ""}, ParseCase{"empty", "", false, ""},
        ParseCase{"date_only", "2017-03-09", false, ""}, ParseCase{"t_separator", "2017-03-09T18:30:00", false, ""},
        ParseCase{"zone_suffix", "2017-03-09 18:30:00Z", false, ""},
        ParseCase{"trailing_space", "2017-03-09 18:30:00 ", false, ""},
        ParseCase{"leading_space", " 2017-03-09 18:30:00", false, ""},
        ParseCase{"bare_point", "2017-03-09 18:30:00.", false, ""},
        ParseCase{"comma_fraction", "2017-03-09 18:30:00,5", false, ""},
        ParseCase{"two_spaces", "2017-03-09  18:30:00", false, ""},
        ParseCase{"month_13", "2017-13-09 18:30:00", false, ""},
        ParseCase{"month_00", "2017-00-09 18:30:00", false, ""}, ParseCase{"day_00", "2017-03-00 18:30:00", false, ""},
        ParseCase{"april_31", "2017-04-31 18:30:00", false, ""},
        ParseCase{"feb_29_common", "2017-02-29 18:30:00", false, ""},
        ParseCase{"feb_29_1900", "1900-02-29 18:30:00", false, ""},
        ParseCase{"hour_24", "2017-03-09 24:00:00", false, ""},
        ParseCase{"three_digit_hour", "2017-03-09 018:30:00", false, ""},
        ParseCase{"minute_60", "2017-03-09 18:60:00", false, ""},
        ParseCase{"second_60", "2017-03-09 18:30:60", false, ""},
        ParseCase{"one_digit_minute", "2017-03-09 18:3:00", false, ""},
        ParseCase{"short_year", "17-03-09 18:30:00", false, ""},
        ParseCase{"one_digit_month", "2017-3-09 18:30:00", false, ""},
        ParseCase{"no_seconds", "2017-03-09 18:30", false, ""}, ParseCase{"signed", "+2017-03-09 18:30:00", false, ""}),
    [](const auto& info) { return info.param.name; });

struct FormatCase {
  std::string name;
  Time time;
  std::string text;
};

class FormatRFC3339Test : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatRFC3339Test, WritesUTCWithTrimmedFraction) { EXPECT_EQ(FormatRFC3339(GetParam().time), GetParam().text); }

constexpr Time at(int y, unsigned m, unsigned d) { return Time(sys_days(year(y) / month(m) / day(d))); }

INSTANTIATE_TEST_SUITE_P(
    Table, FormatRFC3339Test,
    ::testing::Values(FormatCase{"whole_second", at(2017, 3, 9) + 18h + 30min, "2017-03-09T18:30:00Z"},
                      FormatCase{"half", at(2017, 3, 9) + 18h + 30min + 500ms, "2017-03-09T18:30:00.5Z"},
                      FormatCase{"milli", at(2017, 3, 9) + 1ms, "2017-03-09T00:00:00.001Z"},
                      FormatCase{"micro", at(2017, 3, 9) + 23h + 59min + 59s + 999999us, "2017-03-09T23:59:59.999999Z"},
                      FormatCase{"epoch", Time{}, "1970-01-01T00:00:00Z"},
                      FormatCase{"before_epoch", at(1204, 4, 13) + 6h, "1204-04-13T06:00:00Z"},
                      FormatCase{"before_epoch_fraction", at(1969, 12, 31) + 23h + 59min + 59s + 250ms,
                                 "1969-12-31T23:59:59.25Z"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace model
