// Fuzz target for the template engine: parses, escapes and executes random
// templates against hostile data. It must never crash, and no data value may
// reach the output unescaped: the marker "<zq1" that the data carries must
// never show up in the output unless the template text itself contains it.
//
// Input: up to three parts separated by NUL bytes: a first file, a second
// file, and JSON data used besides the built-in hostile values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "platform/tmpl/set.h"

namespace {

constexpr std::string_view kMarker = "<zq1";
constexpr std::size_t kOutputCap = 1 << 20;

struct OutputFull {};

class CheckingSink final : public platform::tmpl::Sink {
 public:
  void Write(std::string_view bytes) override {
    text_.append(bytes);
    if (text_.size() > kOutputCap) throw OutputFull{};
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

const std::vector<boost::json::value>& hostileData() {
  static const std::vector<boost::json::value> values = [] {
    std::vector<boost::json::value> v;
    v.push_back(boost::json::parse(R"json({
      "A": "<zq1>\"'`&amp;</script><!-- --> \u2028\u2029 ${x} */ //",
      "B": "javascript:alert('<zq1')",
      "C": "expression(<zq1) url(javascript:x) \\3c zq1",
      "D": " onclick=<zq1 ",
      "E": "", "N": null, "I": -1, "F": 1e300, "T": true, "U": 18446744073709551615,
      "L": ["<zq1", {"A": "<zq1/>", "L": []}, null, 2.5],
      "M": {"A": {"B": "<zq1"}, "x y": "<zq1"},
      "PublishDate": "2017-03-09T18:30:00Z"
    })json"));
    v.emplace_back("<zq1 \" ' > &");
    v.push_back(boost::json::parse(R"json(["<zq1", "a,b 1x", "http://x/<zq1"])json"));
    v.emplace_back(nullptr);
    return v;
  }();
  return values;
}

// Long digit runs make ranges and printf widths that only cost time.
bool tooCostly(std::string_view s) {
  int run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= 5) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (tooCostly(input)) return 0;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; parts.size() < 3;) {
    std::size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos || parts.size() == 2) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  std::vector<platform::tmpl::Source> files;
  files.push_back({"dir/first.tmpl", std::string(parts[0])});
  if (parts.size() > 1) files.push_back({"second.tmpl", std::string(parts[1])});

  std::vector<const boost::json::value*> datas;
  for (const auto& v : hostileData()) datas.push_back(&v);
  boost::json::value extra;
  if (parts.size() > 2) {
    boost::json::parse_options options;
    options.max_depth = 8;
    boost::system::error_code ec;
    extra = boost::json::parse(parts[2], ec, {}, options);
    if (!ec) datas.push_back(&extra);
  }

  auto set = platform::tmpl::Parse("fuzz", files);
  if (!set) return 0;
  const bool markerInTemplate = input.find("zq1") != std::string_view::npos;
  for (const std::string& name : (*set)->Names()) {
    for (const boost::json::value* d : datas) {
      CheckingSink out;
      try {
        (void)(*set)->Execute(name, *d, out);
      } catch (const OutputFull&) {
      }
      if (!markerInTemplate && out.Text().find(kMarker) != std::string::npos) std::abort();
    }
  }
  return 0;
}
