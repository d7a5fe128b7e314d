// Execution where it keeps state of its own: text computed by functions
// (which later actions reuse the storage of), member lookups that guess a
// position from the last object, output larger than the executor's buffer,
// and escaping of long values.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "platform/tmpl/record.h"
#include "platform/tmpl/tmpl_testing.h"

namespace platform::tmpl {
namespace {

using testing::Render;

using Case = testing::OutputCase;

class Storage : public ::testing::TestWithParam<Case> {};

TEST_P(Storage, Output) {
  const Case& c = GetParam();
  auto r = Render(c.tmpl, c.data);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    ComputedText, Storage,
    ::testing::Values(
        Case{"variable_outlives_later_actions",
             R"~({{$a := printf "%s-%d" "keep" 7}}{{range .}}{{printf "%s%s" . .}}{{end}}|{{$a}})~",
             R"~(["x", "y", "z"])~", "xxyyzz|keep-7"},
        Case{"with_dot_outlives_inner_actions",
             R"~({{with printf "out%d" 1}}{{printf "in%d" 2}}{{.}}{{printf "again"}}{{.}}{{end}})~", "null",
             "in2out1againout1"},
        Case{"assignment_in_a_loop_outlives_the_loop",
             R"~({{$x := "none"}}{{range .}}{{$x = printf "%s!" .}}{{end}}{{$x}})~", R"~(["a", "b"])~", "b!"},
        Case{"branch_variable_read_from_else_of_a_later_round",
             R"~({{range .}}{{if .}}{{$v := printf "v%d" .}}{{else}}[{{$v}}]{{end}}{{end}})~", "[1, 0, 0]", "[v1][v1]"},
        Case{"variable_copied_from_variable",
             R"~({{$a := printf "a%d" 1}}{{$b := $a}}{{$a = printf "c%d" 2}}{{$b}}{{$a}})~", "null", "a1c2"},
        Case{"template_argument", R"~({{define "t"}}{{printf "<%s>" "x"}}{{.}}{{end}}{{template "t" printf "a%d" 1}})~",
             "null", "&lt;x&gt;a1"},
        Case{"piped_through_functions", R"~({{"a" | printf "%s%s" "b" | printf "[%s]"}})~", "null", "[ba]"},
        Case{"nested_calls", R"~({{printf "%s/%s" (printf "%d" 1) (printf "%s%s" (printf "x") "y")}})~", "null",
             "1/xy"},
        Case{"many_arguments", R"~({{printf "%d%d%d%d%d%d" 1 2 3 4 5 6}} {{6 | printf "%d%d%d" 4 5}})~", "null",
             "123456 456"}),
    testing::CaseName<Case>);

INSTANTIATE_TEST_SUITE_P(
    Members, Storage,
    ::testing::Values(Case{"member_order_differs_between_objects", "{{range .}}{{.b}}{{end}}",
                           R"~([{"a": 1, "b": 2}, {"b": 3, "a": 4}, {"c": 0, "a": 1, "b": 5}, {"b": 6}])~", "2356"},
                      Case{"names_of_one_length", "{{range .}}{{.ab}}{{.ba}}{{end}}",
                           R"~([{"ab": 1, "ba": 2}, {"ba": 3, "ab": 4}])~", "1243"},
                      Case{"nested_map_ranges_in_key_order",
                           "{{range $k, $v := .}}{{$k}}:{{range $k2, $v2 := $v}}{{$k2}}{{$v2}}{{end}};{{end}}",
                           R"~({"b": {"y": 1, "x": 2}, "a": {"z": 3}})~", "a:z3;b:x2y1;"}),
    testing::CaseName<Case>);

TEST(Members, MissingMemberAfterAFoundOneIsStillAnError) {
  auto r = Render("{{range .}}{{.b}}{{end}}", R"~([{"a": 1, "b": 2}, {"a": 1}])~");
  EXPECT_EQ(r.output, "2");
  EXPECT_NE(r.error.find("map has no member \"b\""), std::string::npos) << r.error;
}

TEST(ComputedText, ManyValuesKeptAndLongTextComputedInOneAction) {
  // Enough kept text to fill several blocks of storage, and one action whose
  // temporaries are each larger than a block.
  boost::json::array items;
  std::string want = "[";
  for (int i = 0; i < 3000; ++i) {
    std::string s = "item number " + std::to_string(i);
    items.emplace_back(s);
    want += s + "|&lt;" + s + "&gt;";
  }
  want += "]first-kept|";
  want += std::string(19999, ' ') + "a" + std::string(19999, ' ') + "b";
  auto r = Render(
      R"~({{$first := printf "first-%s" "kept"}}[{{range .}}{{printf "%s|" .}}{{$l := printf "<%s>" .}}{{$l}}{{end}}])~"
      R"~({{$first}}|{{printf "%s%s" (printf "%20000s" "a") (printf "%20000s" "b")}})~",
      boost::json::serialize(items));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, want);
}

// What HTML text escaping must produce, one byte at a time.
std::string escapeHtml(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\0': out += "\xEF\xBF\xBD"; break;
      default: out += c;
    }
  }
  return out;
}

TEST(Escaping, EveryReplacedByteAtEveryPositionOfALongValue) {
  // Values are scanned many bytes at a time; each replaced byte must be
  // found wherever it falls in such a group and in the bytes after the last.
  const std::string specials("&<>\"'\0", 6);
  for (char special : specials) {
    for (std::size_t at = 0; at < 41; ++at) {
      std::string value(41, 'x');
      value[at] = special;
      value[40 - at] = special;
      auto r = Render("<p>{{.}}</p>", boost::json::serialize(boost::json::value(value)));
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.output, "<p>" + escapeHtml(value) + "</p>") << "byte " << int(special) << " at " << at;
    }
  }
}

TEST(Output, LongerThanTheBufferInPieces) {
  // Literal text, escaped values and unchanged values that each exceed the
  // executor's buffer, mixed with short ones.
  std::string literal(40000, 'L');
  std::string value;
  for (int i = 0; i < 6000; ++i) value += "a<b&c\"" + std::to_string(i);
  const std::string tmpl = "<p>" + literal + "{{.V}}<a href=\"/{{.V}}\">{{.Plain}}</a>" + literal + "</p>";
  boost::json::object data{{"V", value}, {"Plain", std::string(70000, 'p')}};
  auto r = Render(tmpl, boost::json::serialize(data));
  ASSERT_EQ(r.error, "");
  std::string url;
  for (char c : value) {
    if (c == '<')
      url += "%3C";
    else if (c == '"')
      url += "%22";
    else if (c == '&')
      url += "&amp;";
    else
      url += c;
  }
  const std::string want = "<p>" + literal + escapeHtml(value) + "<a href=\"/" + url + "\">" + std::string(70000, 'p') +
                           "</a>" + literal + "</p>";
  EXPECT_EQ(r.output.size(), want.size());
  EXPECT_TRUE(r.output == want);
}

// A sink whose reader leaves after a number of writes.
class LeavingSink final : public Sink {
 public:
  explicit LeavingSink(int writesRead) : writesRead_(writesRead) {}
  void Write(std::string_view piece) override {
    ++writes;
    bytes += piece.size();
  }
  bool Closed() const override { return writes >= writesRead_; }
  int writes = 0;
  std::size_t bytes = 0;

 private:
  int writesRead_;
};

// Rows read in place, counting their reads: the work the execution did.
struct Row {
  std::string text;
};
std::atomic<int> rowReads = 0;
constexpr Member rowMembers[] = {{"Text", [](const void* r, std::string&) {
                                    ++rowReads;
                                    return Datum::View(As<Row>(r).text);
                                  }}};
const RecordType rowType{rowMembers, sizeof(Row)};

struct LeavingCase {
  const char* name;
  const char* tmpl;  // reads every row's Text once
  int writesRead;    // 0: the reader stays
};

class ReaderLeaves : public ::testing::TestWithParam<LeavingCase> {};

// Hundreds of KB of output, in 16 KiB pieces; once the reader left, the
// execution stops at the next node boundary, and that is no error.
TEST_P(ReaderLeaves, ExecutionStopsWorking) {
  const LeavingCase& c = GetParam();
  std::vector<Row> rows(4000);
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i].text = "row " + std::to_string(i) + " <" + std::string(80, 'x') + ">";
  auto set = Parse("test", std::vector<Source>{{"t.tmpl", c.tmpl}});
  ASSERT_TRUE(set) << set.error().message;
  const Datum data = Datum::Records(rowType, rows.data(), rows.size());
  StringSink whole;
  ASSERT_TRUE((*set)->Execute("t.tmpl", data, whole));
  ASSERT_GT(whole.Text().size(), 300000u);

  rowReads = 0;
  LeavingSink sink(c.writesRead > 0 ? c.writesRead : 1 << 30);
  auto done = (*set)->Execute("t.tmpl", data, sink);
  EXPECT_TRUE(done) << done.error().message;
  if (c.writesRead == 0) {
    EXPECT_EQ(sink.bytes, whole.Text().size());
    EXPECT_EQ(rowReads.load(), 4000);
  } else {
    EXPECT_EQ(sink.writes, c.writesRead);
    EXPECT_LT(rowReads.load(), 1000) << "the execution went on for nobody";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderLeaves,
    ::testing::Values(
        LeavingCase{"reader_stays", "<ol>{{range .}}<li>{{.Text}}</li>{{end}}</ol>", 0},
        LeavingCase{"after_the_first_write", "<ol>{{range .}}<li>{{.Text}}</li>{{end}}</ol>", 1},
        LeavingCase{"after_three_writes", "<ol>{{range .}}<li>{{.Text}}</li>{{end}}</ol>", 3},
        LeavingCase{
            "within_a_called_template",
            "{{define \"row\"}}{{if .}}<li>{{.Text}}</li>{{end}}{{end}}{{range .}}{{template \"row\" .}}{{end}}", 2},
        LeavingCase{"within_a_with", "{{range $r := .}}{{with $r}}<p>{{.Text}}</p>{{end}}{{end}}", 1}),
    testing::CaseName<LeavingCase>);

TEST(Members, ConcurrentExecutionsOverObjectsOfDifferentShapes) {
  // Each thread's data orders the members its own way, so that the guessed
  // positions the executions share keep changing under them.
  auto set = Parse("s", std::vector<Source>{{"t.tmpl", "{{range .}}{{.Name}}={{.Id}};{{end}}"}});
  ASSERT_TRUE(set.has_value()) << set.error().message;
  std::vector<boost::json::value> data;
  std::vector<std::string> want;
  for (int t = 0; t < 6; ++t) {
    boost::json::array rows;
    std::string w;
    for (int i = 0; i < 100; ++i) {
      boost::json::object row;
      for (int k = 0; k < t; ++k) row["pad" + std::to_string(k)] = k;
      if (t % 2 == 0) {
        row["Name"] = "n" + std::to_string(i);
        row["Id"] = i;
      } else {
        row["Id"] = i;
        row["Name"] = "n" + std::to_string(i);
      }
      rows.push_back(std::move(row));
      w += "n" + std::to_string(i) + "=" + std::to_string(i) + ";";
    }
    data.emplace_back(std::move(rows));
    want.push_back(w);
  }
  std::vector<int> mismatches(data.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < data.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        StringSink out;
        if (!(*set)->Execute("t.tmpl", data[t], out) || out.Text() != want[t]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(data.size(), 0));
}

}  // namespace
}  // namespace platform::tmpl
