// Each escaper's output read back by a real parser (tests/support/text/
// decode.py): what the parser reads is what was meant.
#include "platform/text/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "support/python_checker.h"

namespace {

namespace json = boost::json;
using platform::text::AppendHTML;
using platform::text::AppendJSONString;
using platform::text::AppendXML;

struct Case {
  std::string in, read;  // the text, and what a parser reads back
};

// The parser's reading of one document of kind (xml, json or html), or a
// failure with its fault.
testing::AssertionResult decode(const std::string& kind, const std::string& document, json::value& read) {
  return support::RunChecker(TALEWELL_SOURCE_DIR, "tests/support/text/decode.py", kind, document, read);
}

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Escape, XMLReadsBackInTextAndAttributes) {
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"<a href=\"x\">&amp; 'q'</a>", "<a href=\"x\">&amp; 'q'</a>"},
      {"]]> <!-- --> <?pi?>", "]]> <!-- --> <?pi?>"},
      {"tab\tline\nreturn\r\nend", "tab\tline\nreturn\r\nend"},
      {"caf\xC3\xA9 \xF0\x9F\x8C\x99 \xE2\x80\xA8", "caf\xC3\xA9 \xF0\x9F\x8C\x99 \xE2\x80\xA8"},
      {std::string("nul \0 \x01\x1f\x7f", 10), "nul  \x7f"},
      {"not \xEF\xBF\xBE or \xEF\xBF\xBF", "not  or "},
      {"bad \xFF byte", "bad " + kReplacement + " byte"},
      {"cut \xE2\x80", "cut " + kReplacement + kReplacement},
      {"overlong \xC0\xAF", "overlong " + kReplacement + kReplacement},
  };
  std::string document = "<cases>";
  for (const Case& c : cases) {
    document += "<c a=\"";
    AppendXML(document, c.in);
    document += "\">";
    AppendXML(document, c.in);
    document += "</c>";
  }
  document += "</cases>";
  json::value read;
  ASSERT_TRUE(decode("xml", document, read));
  ASSERT_EQ(read.as_array().size(), cases.size()) << document;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(std::string(read.at(i).at(0).as_string()), cases[i].read) << "attribute " << i;
    EXPECT_EQ(std::string(read.at(i).at(1).as_string()), cases[i].read) << "text " << i;
  }
}

TEST(Escape, JSONStringsReadBackAndStayValidUTF8) {
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\"q\" \\ /", "\"q\" \\ /"},
      {"\t\n\r\x01\x1f\x7f", "\t\n\r\x01\x1f\x7f"},
      {"caf\xC3\xA9 \xF0\x9F\x8C\x99 \xE2\x80\xA8", "caf\xC3\xA9 \xF0\x9F\x8C\x99 \xE2\x80\xA8"},
      {"bad \xFF byte", "bad " + kReplacement + " byte"},
      {"cut \xE2\x80", "cut " + kReplacement + kReplacement},
      {"overlong \xC0\xAF", "overlong " + kReplacement + kReplacement},
      {std::string("nul \0 inside", 12), std::string("nul \0 inside", 12)},
  };
  std::string document = "[";
  for (const Case& c : cases) {
    if (document.size() > 1) document += ",";
    AppendJSONString(document, c.in);
  }
  document += "]";
  json::value read;
  ASSERT_TRUE(decode("json", document, read));
  ASSERT_EQ(read.as_array().size(), cases.size()) << document;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(std::string(read.at(i).as_string()), cases[i].read) << "case " << i;
}

// HTML passes every byte but the markup characters through, so its cases
// are valid UTF-8 without NUL, as the text it is given.
TEST(Escape, HTMLReadsBackInTextAndAttributes) {
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"</p><script>alert('x')</script>", "</p><script>alert('x')</script>"},
      {"\"double\" 'single' title=x", "\"double\" 'single' title=x"},
      {"&amp; &lt; &#34; &", "&amp; &lt; &#34; &"},
      {"/a?b=1&c=2#top", "/a?b=1&c=2#top"},
      {"caf\xC3\xA9 \xF0\x9F\x8C\x99", "caf\xC3\xA9 \xF0\x9F\x8C\x99"},
  };
  std::string document;
  for (const Case& c : cases) {
    document += "<p title=\"";
    AppendHTML(document, c.in);
    document += "\">";
    AppendHTML(document, c.in);
    document += "</p>";
  }
  json::value read;
  ASSERT_TRUE(decode("html", document, read));
  ASSERT_EQ(read.as_array().size(), cases.size()) << document;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(std::string(read.at(i).at(0).as_string()), cases[i].read) << "attribute " << i;
    EXPECT_EQ(std::string(read.at(i).at(1).as_string()), cases[i].read) << "text " << i;
  }
}

}  // namespace
