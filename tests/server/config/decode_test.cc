// The configuration file's JSON, case by case: what each file sets, or the
// error it gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "server/config/config.h"
#include "server/config/temp_dir.h"

namespace {

using config::Config;

// Every setting with its value, so a failure shows which one differs.
std::string Describe(const Config& c) {
  return "view.title=" + c.View.Title + "\nview.listPage=" + std::to_string(c.View.ListPage) +
         "\nview.pageURL=" + c.View.PageURL + "\ndb.username=" + c.DB.Username + "\ndb.password=" + c.DB.Password +
         "\ndb.database=" + c.DB.Database + "\ndb.host=" + c.DB.Host + "\ndb.port=" + std::to_string(c.DB.Port) +
         "\nserver.host=" + c.Server.Host + "\nserver.port=" + std::to_string(c.Server.Port) +
         "\nserver.ui=" + c.Server.UI + "\nserver.lanes=" + std::to_string(c.Server.Lanes) +
         "\nserver.url=" + c.Server.URL + "\nserver.proxy=" + c.Server.Proxy + "\nserver.admin=" + c.Server.Admin +
         "\nwiki.url=" + c.Wiki.URL + "\nwiki.username=" + c.Wiki.Username + "\nwiki.password=" + c.Wiki.Password +
         "\ntest.enabled=" + (c.Test.Enabled ? "true" : "false") + "\ntest.username=" + c.Test.Username +
         "\ntest.password=" + c.Test.Password + "\n";
}

struct FileCase {
  std::string name;
  std::string content;
  // Applied to a default record to give the expected one; unused when an
  // error is expected.
  std::function<void(Config&)> expect;
  std::string error;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

void nothing(Config&) {}

std::vector<FileCase> fileCases() {
  return {
      {"AllSettings",
       R"({"view":{"title":"Archive","listPage":500,"pageURL":"https://wiki.example/wiki/{id}"},
           "db":{"username":"u","password":"p@:/x","database":"d","host":"db.local","port":3307},
           "server":{"host":"0.0.0.0","port":8080,"ui":"ui","lanes":6,"url":"https://a.example","proxy":"::1",
                     "admin":"127.0.0.1:9464"},
           "Wiki":{"url":"https://wiki.example/api.php","username":"wu","password":"wp"},
           "Test":{"enabled":true,"username":"tu","password":"tp"}})",
       [](Config& c) {
         c.View.Title = "Archive";
         c.View.ListPage = 500;
         c.View.PageURL = "https://wiki.example/wiki/{id}";
         c.DB = {"u", "p@:/x", "d", "db.local", 3307};
         c.Server = {"0.0.0.0", 8080, "ui", 6, "https://a.example", "::1", "127.0.0.1:9464"};
         c.Wiki = {"https://wiki.example/api.php", "wu", "wp"};
         c.Test = {true, "tu", "tp"};
       },
       ""},
      {"OnlyServerLeavesTheRestEmpty", R"({"server":{"host":"h","port":1}})",
       [](Config& c) {
         c.Server = {"h", 1, ""};
       },
       ""},
      {"EmptyObject", "{}", nothing, ""},
      {"KeysMatchWithoutRegardToCase",
       R"({"SERVER":{"Port":8081,"HOST":"x"},"View":{"Title":"T"},"wiki":{"URL":"w"},
           "test":{"Enabled":true},"Db":{"DataBase":"d"}})",
       [](Config& c) {
         c.Server.Port = 8081;
         c.Server.Host = "x";
         c.View.Title = "T";
         c.Wiki.URL = "w";
         c.Test.Enabled = true;
         c.DB.Database = "d";
       },
       ""},
      // U+017F and U+212A fold onto "s" and "k" under Unicode case folding.
      {"KeysFoldLongSAndKelvinSign", R"({"\u017Ferver":{"port":2},"Wi\u212Ai":{"url":"k"}})",
       [](Config& c) {
         c.Server.Port = 2;
         c.Wiki.URL = "k";
       },
       ""},
      {"NonASCIIKeysOtherwiseDoNotMatch", R"({"s\u00e9rver":{"port":2},"server":{"h\u00f6st":"x"}})", nothing, ""},
      {"EscapedKeyAndValue", R"({"vi\u0065w":{"title":"Tales \"of\" \u00e9 \ud83d\ude00 <b>"}})",
       [](Config& c) { c.View.Title = "Tales \"of\" \u00e9 \U0001F600 <b>"; }, ""},
      {"LastDuplicateWins", R"({"view":{"title":"a","title":"b","TITLE":"c"}})", [](Config& c) { c.View.Title = "c"; },
       ""},
      {"RepeatedGroupsMerge", R"({"server":{"host":"a","port":5},"SERVER":{"port":1}})",
       [](Config& c) {
         c.Server = {"a", 1, ""};
       },
       ""},
      {"UnknownMembersAreIgnored",
       R"({"extra":{"server":{"host":"no"},"list":[1,{"port":2},[3]]},
           "server":{"other":{"host":"no","port":9},"list":[{"host":"no"}],"host":"yes"},
           "n":1,"b":false,"s":"x","z":null})",
       [](Config& c) { c.Server.Host = "yes"; }, ""},
      {"NullLeavesSettingsAsTheyWere", R"({"db":{"host":null,"port":null},"view":null,"server":{"port":null}})",
       nothing, ""},
      {"TopLevelNull", "null", nothing, ""},
      {"OnlyTheFirstValueIsRead", R"({"view":{"title":"a"}} {"view":{"title":"b"}} not json)",
       [](Config& c) { c.View.Title = "a"; }, ""},
      {"GarbageRightAfterTheValue", R"({"view":{"title":"a"}}garbage)", [](Config& c) { c.View.Title = "a"; }, ""},
      {"PortExtremes", R"({"server":{"port":-9223372036854775808},"db":{"port":9223372036854775807}})",
       [](Config& c) {
         c.Server.Port = INT64_MIN;
         c.DB.Port = INT64_MAX;
       },
       ""},
      {"PortNegativeZero", R"({"server":{"port":-0}})", nothing, ""},
      {"EmptyStringsOverwrite", R"({"db":{"host":""},"view":{"title":""}})", [](Config& c) { c.DB.Host = ""; }, ""},

      {"EmptyFile", "", nullptr, "EOF"},
      {"BlankFile", " \n\t\r\n ", nullptr, "EOF"},
      {"BreaksOffInObject", R"({"server":{"host":"a")", nullptr, "unexpected EOF"},
      {"BreaksOffAfterKey", R"({"server":)", nullptr, "unexpected EOF"},
      {"BreaksOffInString", R"({"view":{"title":"abc)", nullptr, "unexpected EOF"},
      {"BreaksOffInLiteral", "  tru", nullptr, "unexpected EOF"},
      {"MissingColon", R"({"server" {}})", nullptr, "syntax error at line 1, column 11"},
      {"TrailingComma", "{\n  \"server\": {},\n}", nullptr, "syntax error at line 3, column 1"},
      {"Comment", "// settings\n{}", nullptr, "syntax error at line 1, column 1"},
      {"InvalidUTF8", "{\"view\":{\"title\":\"\xff\"}}", nullptr, "syntax error at line 1, column 19"},
      // The whole value must be valid JSON before types matter.
      {"SyntaxErrorBeatsEarlierTypeError", R"({"server":{"port":"80"}, x})", nullptr,
       "syntax error at line 1, column 26"},

      {"PortAsString", R"({"server":{"port":"8080"}})", nullptr,
       "json: cannot unmarshal string into config field server.port of type int64"},
      {"PortWithFraction", R"({"server":{"port":80.5}})", nullptr,
       "json: cannot unmarshal number 80.5 into config field server.port of type int64"},
      {"PortWholeButWithPoint", R"({"db":{"port":80.0}})", nullptr,
       "json: cannot unmarshal number 80.0 into config field db.port of type int64"},
      {"PortWithExponent", R"({"server":{"port":8e1}})", nullptr,
       "json: cannot unmarshal number 8e1 into config field server.port of type int64"},
      {"PortAboveRange", R"({"server":{"port":9223372036854775808}})", nullptr,
       "json: cannot unmarshal number 9223372036854775808 into config field server.port of type int64"},
      {"PortBelowRange", R"({"server":{"port":-9223372036854775809}})", nullptr,
       "json: cannot unmarshal number -9223372036854775809 into config field server.port of type int64"},
      {"PortAsBool", R"({"server":{"port":true}})", nullptr,
       "json: cannot unmarshal bool into config field server.port of type int64"},
      {"TitleAsNumber", R"({"view":{"title":12}})", nullptr,
       "json: cannot unmarshal number into config field view.title of type string"},
      {"TitleAsObject", R"({"view":{"title":{"text":"a"}}})", nullptr,
       "json: cannot unmarshal object into config field view.title of type string"},
      {"HostAsArray", R"({"server":{"host":["a"]}})", nullptr,
       "json: cannot unmarshal array into config field server.host of type string"},
      {"EnabledAsString", R"({"test":{"ENABLED":"true"}})", nullptr,
       "json: cannot unmarshal string into config field Test.enabled of type bool"},
      {"EnabledAsNumber", R"({"Test":{"enabled":1}})", nullptr,
       "json: cannot unmarshal number into config field Test.enabled of type bool"},
      {"GroupAsString", R"({"wiki":"https://wiki.example"})", nullptr,
       "json: cannot unmarshal string into config field Wiki of type object"},
      {"GroupAsArray", R"({"server":[{"port":1}]})", nullptr,
       "json: cannot unmarshal array into config field server of type object"},
      {"GroupAsBool", R"({"db":false})", nullptr, "json: cannot unmarshal bool into config field db of type object"},
      {"TopLevelArray", R"([{"server":{}}])", nullptr, "json: cannot unmarshal array into config of type object"},
      {"TopLevelString", R"("config")", nullptr, "json: cannot unmarshal string into config of type object"},
      {"TopLevelNumberAtEnd", "12", nullptr, "json: cannot unmarshal number into config of type object"},
      {"FirstTypeErrorIsReported", R"({"server":{"port":"a"},"view":{"title":1}})", nullptr,
       "json: cannot unmarshal string into config field server.port of type int64"},
  };
}

class FileTest : public testing::TestWithParam<FileCase> {
 protected:
  config_test::TempDir dir_;
};

TEST_P(FileTest, Load) {
  const FileCase& c = GetParam();
  const std::vector<std::string> paths{dir_.Write("talewell.json", c.content)};
  Config got;
  auto result = got.Load(paths);
  if (!c.error.empty()) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(Describe(got), Describe(Config{})) << "a failed load changes nothing";
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message;
  Config want;
  c.expect(want);
  EXPECT_EQ(Describe(got), Describe(want));
}

INSTANTIATE_TEST_SUITE_P(Files, FileTest, testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// Loading goes over what the record already holds.
TEST(LoadOverExisting, KeepsWhatTheFileDoesNotSet) {
  config_test::TempDir dir;
  const std::vector<std::string> paths{
      dir.Write("talewell.json", R"({"server":{"port":2,"host":null},"view":{"title":null}})")};
  Config c;
  c.Server = {"kept", 1, "ui"};
  c.View.Title = "kept title";
  ASSERT_TRUE(c.Load(paths).has_value());
  Config want;
  want.Server = {"kept", 2, "ui"};
  want.View.Title = "kept title";
  EXPECT_EQ(Describe(c), Describe(want));
}

TEST(LoadOverExisting, FailureLeavesTheRecordAsItWas) {
  config_test::TempDir dir;
  const std::vector<std::string> paths{dir.Write("talewell.json", R"({"view":{"title":"new"},"server":{"port":"x"}})")};
  Config c;
  c.View.Title = "old";
  ASSERT_FALSE(c.Load(paths).has_value());
  EXPECT_EQ(c.View.Title, "old");
}

// Files larger than one read: values, keys and error positions that cross the
// boundaries between reads.
TEST(LargeFile, ValuesCrossReadBoundaries) {
  config_test::TempDir dir;
  const std::string title(200 * 1024, 't');
  const std::string padding(100 * 1024, ' ');
  const std::string content = R"({"extra":")" + std::string(70 * 1024, 'x') + R"(",)" + padding +
                              R"("view":{"title":")" + title + R"("},"server":{"port":)" + padding + "123456789}}";
  const std::vector<std::string> paths{dir.Write("talewell.json", content)};
  Config c;
  auto result = c.Load(paths);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(c.View.Title, title);
  EXPECT_EQ(c.Server.Port, 123456789);
}

TEST(LargeFile, ErrorPositionCountsLinesAcrossReads) {
  config_test::TempDir dir;
  const std::string content = "{" + std::string(100000, '\n') + "  ]";
  const std::vector<std::string> paths{dir.Write("talewell.json", content)};
  Config c;
  auto result = c.Load(paths);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "syntax error at line 100001, column 3");
}

TEST(LargeFile, LongBlankFileIsEOF) {
  config_test::TempDir dir;
  const std::vector<std::string> paths{dir.Write("talewell.json", std::string(300 * 1024, '\n'))};
  Config c;
  auto result = c.Load(paths);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "EOF");
}

}  // namespace
