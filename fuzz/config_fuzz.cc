// The configuration decoder against a model of what it promises.
//
// Most inputs steer a generator that writes a configuration document (keys in
// any letter case or escaped, unknown members, nulls, values of the wrong
// type, groups and settings given twice) while a plain model of the decoder
// works out the record or the error it must give: members apply in the order
// written, so the last duplicate wins; null leaves a setting as it was; the
// first type error names its setting, and then the record is left untouched;
// only the first JSON value counts, and no piece after the one that ends it
// is asked for. The document is handed over in pieces cut where the input
// says. Inputs that begin with "R" are raw bytes after it: a text that
// decodes must decode the same with anything appended.
#include "input_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/config/decode.h"

namespace {

enum class Type { Text, Int, Bool };

struct SettingModel {
  const char* key;
  Type type;
};

struct GroupModel {
  const char* key;
  std::vector<SettingModel> settings;
};

const std::vector<GroupModel> kGroups = {
    {"view", {{"title", Type::Text}}},
    {"db",
     {{"username", Type::Text},
      {"password", Type::Text},
      {"database", Type::Text},
      {"host", Type::Text},
      {"port", Type::Int}}},
    {"server", {{"host", Type::Text}, {"port", Type::Int}, {"ui", Type::Text}}},
    {"Wiki", {{"url", Type::Text}, {"username", Type::Text}, {"password", Type::Text}}},
    {"Test", {{"enabled", Type::Bool}, {"username", Type::Text}, {"password", Type::Text}}},
};

using Field = std::variant<std::string*, std::int64_t*, bool*>;

Field field(config::Config& c, std::size_t group, std::size_t setting) {
  switch (group * 8 + setting) {
    case 0: return &c.View.Title;
    case 8: return &c.DB.Username;
    case 9: return &c.DB.Password;
    case 10: return &c.DB.Database;
    case 11: return &c.DB.Host;
    case 12: return &c.DB.Port;
    case 16: return &c.Server.Host;
    case 17: return &c.Server.Port;
    case 18: return &c.Server.UI;
    case 24: return &c.Wiki.URL;
    case 25: return &c.Wiki.Username;
    case 26: return &c.Wiki.Password;
    case 32: return &c.Test.Enabled;
    case 33: return &c.Test.Username;
    default: return &c.Test.Password;
  }
}

std::string describe(config::Config c) {
  std::string out;
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    for (std::size_t s = 0; s < kGroups[g].settings.size(); ++s) {
      out += std::string(kGroups[g].key) + "." + kGroups[g].settings[s].key + "=";
      Field f = field(c, g, s);
      if (auto* t = std::get_if<std::string*>(&f)) out += **t;
      if (auto* i = std::get_if<std::int64_t*>(&f)) out += std::to_string(**i);
      if (auto* b = std::get_if<bool*>(&f)) out += **b ? "true" : "false";
      out += "\n";
    }
  }
  return out;
}

[[noreturn]] void fail(const std::string& what, const std::string& document) {
  std::fprintf(stderr, "config_fuzz: %s\n--- document ---\n%s\n---\n", what.c_str(), document.c_str());
  std::abort();
}

// Writes a document and keeps the model's account of it.
class Generator {
 public:
  Generator(fuzzing::InputReader& in, config::Config& model) : in_(in), model_(model) {}

  std::string text;
  std::optional<std::string> error;  // the first type error, as the decoder words it

  void Document() {
    switch (in_.ConsumeIntegralInRange(0, 15)) {
      case 0: return topScalar("string", "\"text\"");
      case 1: return topScalar("number", "42");
      case 2: return topScalar("bool", "false");
      case 3: return topScalar("array", "[{\"view\":{\"title\":\"no\"}}]");
      case 4: return put("null");
      default: return object();
    }
  }

 private:
  void space() {
    static constexpr char kSpace[] = {' ', '\t', '\n', '\r'};
    for (int n = in_.ConsumeIntegralInRange(0, 2); n > 0; --n) text += kSpace[in_.ConsumeIntegralInRange(0, 3)];
  }
  void put(std::string_view token) {
    space();
    text += token;
  }
  void typeError(const std::string& message) {
    if (!error) error = message;
  }

  void topScalar(const char* kind, const char* literal) {
    put(literal);
    typeError(std::string("json: cannot unmarshal ") + kind + " into config of type object");
  }

  // A key as the file may spell it: any letter case, any character escaped,
  // and the two non-ASCII letters that fold onto "s" and "k".
  void key(std::string_view name) {
    space();
    text += '"';
    for (char c : name) {
      switch (in_.ConsumeIntegralInRange(0, 7)) {
        case 0:
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          text += c;
          break;
        case 1: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(c));
          text += buf;
          break;
        }
        case 2:
          if (c == 's' || c == 'S')
            text += in_.ConsumeBool() ? "\xC5\xBF" : "\\u017f";
          else if (c == 'k' || c == 'K')
            text += in_.ConsumeBool() ? "\xE2\x84\xAA" : "\\u212A";
          else
            text += c;
          break;
        default: text += c;
      }
    }
    text += '"';
    put(":");
  }

  // A member name that matches nothing: a known name with a letter more or less.
  std::string unknownName(std::string_view known) {
    switch (in_.ConsumeIntegralInRange(0, 2)) {
      case 0: return "x" + std::string(known);
      case 1: return std::string(known) + "_";
      default: return std::string(known.substr(0, known.size() - 1));
    }
  }

  // A JSON string of text and the text it stands for.
  std::string stringValue() {
    std::string raw = in_.ConsumeRandomLengthString(12), decoded;
    space();
    text += '"';
    for (unsigned char b : raw) {
      // Bytes stand for the code points U+0000 to U+00FF: escaped, or raw UTF-8.
      std::string utf8 = b < 0x80
                             ? std::string(1, static_cast<char>(b))
                             : std::string{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
      decoded += utf8;
      if (b < 0x20 || b == '"' || b == '\\' || in_.ConsumeIntegralInRange(0, 5) == 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", b);
        text += buf;
      } else {
        text += utf8;
      }
    }
    text += '"';
    return decoded;
  }

  // Any value, for members that are ignored; it may hold known names.
  void junk(int depth) {
    switch (depth > 2 ? in_.ConsumeIntegralInRange(0, 3) : in_.ConsumeIntegralInRange(0, 5)) {
      case 0: stringValue(); return;
      case 1: put(in_.ConsumeBool() ? "-12.5e3" : "7"); return;
      case 2: put(in_.ConsumeBool() ? "true" : "null"); return;
      case 3: put("[]"); return;
      case 4:
        put("[");
        for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n) {
          junk(depth + 1);
          if (n > 1) put(",");
        }
        put("]");
        return;
      default:
        put("{");
        for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n) {
          const GroupModel& g = kGroups[in_.ConsumeIntegralInRange<std::size_t>(0, kGroups.size() - 1)];
          key(in_.ConsumeBool() ? g.key : g.settings[0].key);
          junk(depth + 1);
          if (n > 1) put(",");
        }
        put("}");
    }
  }

  void object() {
    put("{");
    for (int n = in_.ConsumeIntegralInRange(0, 10); n > 0; --n) {
      std::size_t g = in_.ConsumeIntegralInRange<std::size_t>(0, kGroups.size() - 1);
      if (in_.ConsumeIntegralInRange(0, 5) == 0) {
        key(unknownName(kGroups[g].key));
        junk(0);
      } else {
        key(kGroups[g].key);
        groupValue(g);
      }
      if (n > 1) put(",");
    }
    put("}");
  }

  void groupValue(std::size_t g) {
    const std::string where = std::string(" into config field ") + kGroups[g].key + " of type object";
    switch (in_.ConsumeIntegralInRange(0, 11)) {
      case 0: put("null"); return;
      case 1: stringValue(); return typeError("json: cannot unmarshal string" + where);
      case 2: put("3"); return typeError("json: cannot unmarshal number" + where);
      case 3: put("true"); return typeError("json: cannot unmarshal bool" + where);
      case 4: put("[1]"); return typeError("json: cannot unmarshal array" + where);
      default: break;
    }
    put("{");
    const auto& settings = kGroups[g].settings;
    for (int n = in_.ConsumeIntegralInRange(0, 6); n > 0; --n) {
      std::size_t s = in_.ConsumeIntegralInRange<std::size_t>(0, settings.size() - 1);
      if (in_.ConsumeIntegralInRange(0, 6) == 0) {
        key(unknownName(settings[s].key));
        junk(0);
      } else {
        key(settings[s].key);
        settingValue(g, s);
      }
      if (n > 1) put(",");
    }
    put("}");
  }

  void settingValue(std::size_t g, std::size_t s) {
    static constexpr const char* kTypeName[] = {"string", "int64", "bool"};
    const SettingModel& setting = kGroups[g].settings[s];
    const std::string where = std::string(" into config field ") + kGroups[g].key + "." + setting.key + " of type " +
                              kTypeName[static_cast<int>(setting.type)];
    Field target = field(model_, g, s);
    switch (in_.ConsumeIntegralInRange(0, 9)) {
      case 0: put("null"); return;
      case 1: put("{\"a\":1}"); return typeError("json: cannot unmarshal object" + where);
      case 2: put("[\"a\"]"); return typeError("json: cannot unmarshal array" + where);
      case 3: {
        std::string v = stringValue();
        if (setting.type != Type::Text) return typeError("json: cannot unmarshal string" + where);
        *std::get<std::string*>(target) = std::move(v);
        return;
      }
      case 4: {
        bool v = in_.ConsumeBool();
        put(v ? "true" : "false");
        if (setting.type != Type::Bool) return typeError("json: cannot unmarshal bool" + where);
        *std::get<bool*>(target) = v;
        return;
      }
      default: break;
    }
    // Numbers: only a whole number within 64 bits fits a port.
    static constexpr const char* kNotWhole[] = {
        "80.5", "80.0", "8e1", "1E2", "-0.0", "9223372036854775808", "-9223372036854775809", "18446744073709551616"};
    if (in_.ConsumeIntegralInRange(0, 3) == 0) {
      const char* literal = kNotWhole[in_.ConsumeIntegralInRange(0, 7)];
      put(literal);
      if (setting.type != Type::Int) return typeError("json: cannot unmarshal number" + where);
      return typeError(std::string("json: cannot unmarshal number ") + literal + where);
    }
    std::int64_t v = in_.ConsumeIntegral<std::int64_t>();
    put(std::to_string(v));
    if (setting.type != Type::Int) return typeError("json: cannot unmarshal number" + where);
    *std::get<std::int64_t*>(target) = v;
  }

  fuzzing::InputReader& in_;
  config::Config& model_;
};

// Hands out `text` in pieces cut at `cuts`, then empty pieces; counts calls.
struct Pieces {
  std::vector<std::string_view> pieces;
  std::size_t asked = 0;

  Pieces(std::string_view text, std::vector<std::size_t> cuts) {
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      if (cut <= from || cut >= text.size()) continue;
      pieces.push_back(text.substr(from, cut - from));
      from = cut;
    }
    pieces.push_back(text.substr(from));
  }
  config::ByteSource Source() {
    return [this]() -> platform::Result<std::string_view> {
      ++asked;
      return asked <= pieces.size() ? pieces[asked - 1] : std::string_view{};
    };
  }
};

std::vector<std::size_t> cutsFrom(fuzzing::InputReader& in, std::size_t size) {
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  for (int n = in.ConsumeIntegralInRange(0, 4); n > 0 && size > 0; --n) {
    at += in.ConsumeIntegralInRange<std::size_t>(1, size);
    cuts.push_back(at);
  }
  return cuts;
}

config::Config startingRecord() {
  config::Config c;
  c.View.Title = "before";
  c.DB.Port = 1234;
  c.Server.UI = "ui-before";
  c.Test.Enabled = true;
  return c;
}

void generated(fuzzing::InputReader& in) {
  const config::Config before = startingRecord();
  config::Config expected = before;
  Generator gen(in, expected);
  gen.Document();
  const std::size_t valueEnd = gen.text.size();
  const bool endsWithObject = valueEnd > 0 && gen.text.back() == '}';
  static constexpr const char* kAfter[] = {"", " \n", "{\"view\":{\"title\":\"second value\"}}", "}]x", "{"};
  std::string document = gen.text + kAfter[in.ConsumeIntegralInRange(0, 4)];

  Pieces pieces(document, cutsFrom(in, document.size()));
  config::Config got = before;
  auto result = config::Decode(pieces.Source(), got);

  if (gen.error) {
    if (result) fail("expected the error \"" + *gen.error + "\", got success", document);
    if (result.error().message != *gen.error)
      fail("expected the error \"" + *gen.error + "\", got \"" + result.error().message + "\"", document);
    if (describe(got) != describe(before)) fail("a failed decode changed the record", document);
  } else {
    if (!result) fail("expected success, got \"" + result.error().message + "\"", document);
    if (describe(got) != describe(expected))
      fail("record differs from the model:\n" + describe(got) + "expected:\n" + describe(expected), document);
  }
  if (endsWithObject) {
    // The piece holding the object's last byte completes the value.
    std::size_t covered = 0, last = 0;
    while (covered < valueEnd) covered += pieces.pieces[last++].size();
    if (pieces.asked > last)
      fail(
          "asked for piece " + std::to_string(pieces.asked) + " after the value ended in piece " + std::to_string(last),
          document);
  }
}

void raw(std::string_view text) {
  const config::Config before = startingRecord();
  config::Config got = before;
  Pieces pieces(text, {text.size() / 2});
  auto result = config::Decode(pieces.Source(), got);
  if (!result) {
    if (describe(got) != describe(before)) fail("a failed decode changed the record", std::string(text));
    return;
  }
  for (std::string_view more : {" ", "x", "{\"view\":{\"title\":\"second\"}}", "]}\"", "\xff"}) {
    config::Config again = before;
    const std::string extended = std::string(text) + std::string(more);
    Pieces longer(extended, {text.size() / 2});
    auto second = config::Decode(longer.Source(), again);
    if (!second)
      fail("appending \"" + std::string(more) + "\" made a decodable text fail: " + second.error().message,
           std::string(text));
    if (describe(again) != describe(got))
      fail("appending \"" + std::string(more) + "\" changed the record", std::string(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 'R') {
    raw(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
  }
  fuzzing::InputReader in(data, size);
  generated(in);
  return 0;
}
