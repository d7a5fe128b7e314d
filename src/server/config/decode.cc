// A streaming handler rather than a parsed tree: a tree keeps only one of two
// members with the same key, while here "wiki" and "Wiki" both fill the same
// group in the order written (the last one wins), a wrong type is reported
// with the setting it belongs to, and reading stops after the first value.
#include "server/config/decode.h"

#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/text/ascii.h"

namespace config {
namespace {

namespace json = boost::json;

// Where a setting lives in the record, by its type.
using Slot = std::variant<std::string*, std::int64_t*, bool*>;

struct Setting {
  std::string_view key;
  Slot (*slot)(Config&);
};

struct Group {
  std::string_view key;
  std::span<const Setting> settings;
};

constexpr Setting viewSettings[] = {
    {"title", [](Config& c) -> Slot { return &c.View.Title; }},
    {"listPage", [](Config& c) -> Slot { return &c.View.ListPage; }},
    {"pageURL", [](Config& c) -> Slot { return &c.View.PageURL; }},
};
constexpr Setting dbSettings[] = {
    {"username", [](Config& c) -> Slot { return &c.DB.Username; }},
    {"password", [](Config& c) -> Slot { return &c.DB.Password; }},
    {"database", [](Config& c) -> Slot { return &c.DB.Database; }},
    {"host", [](Config& c) -> Slot { return &c.DB.Host; }},
    {"port", [](Config& c) -> Slot { return &c.DB.Port; }},
};
constexpr Setting serverSettings[] = {
    {"host", [](Config& c) -> Slot { return &c.Server.Host; }},
    {"port", [](Config& c) -> Slot { return &c.Server.Port; }},
    {"ui", [](Config& c) -> Slot { return &c.Server.UI; }},
    {"lanes", [](Config& c) -> Slot { return &c.Server.Lanes; }},
    {"url", [](Config& c) -> Slot { return &c.Server.URL; }},
    {"proxy", [](Config& c) -> Slot { return &c.Server.Proxy; }},
    {"admin", [](Config& c) -> Slot { return &c.Server.Admin; }},
};
constexpr Setting wikiSettings[] = {
    {"url", [](Config& c) -> Slot { return &c.Wiki.URL; }},
    {"username", [](Config& c) -> Slot { return &c.Wiki.Username; }},
    {"password", [](Config& c) -> Slot { return &c.Wiki.Password; }},
};
constexpr Setting testSettings[] = {
    {"enabled", [](Config& c) -> Slot { return &c.Test.Enabled; }},
    {"username", [](Config& c) -> Slot { return &c.Test.Username; }},
    {"password", [](Config& c) -> Slot { return &c.Test.Password; }},
};
constexpr Group groups[] = {
    {"view", viewSettings}, {"db", dbSettings},     {"server", serverSettings},
    {"Wiki", wikiSettings}, {"Test", testSettings},
};

// Equality under Unicode simple case folding against an ASCII name. Besides
// the ASCII letters, only U+017F (long s) and U+212A (Kelvin sign) fold onto
// ASCII letters, so those two are the only other spellings that can match.
bool foldEquals(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (char n : name) {
    const char want = platform::text::LowerASCII(n);
    if (i < key.size() && static_cast<unsigned char>(key[i]) < 0x80) {
      if (platform::text::LowerASCII(key[i]) != want) return false;
      ++i;
    } else if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == key.size();
}

// An exact match wins over one that differs only in case.
template <class T>
const T* match(std::span<const T> items, std::string_view key) {
  for (const T& item : items)
    if (item.key == key) return &item;
  for (const T& item : items)
    if (foldEquals(key, item.key)) return &item;
  return nullptr;
}

std::string_view typeName(const Slot& slot) {
  if (std::holds_alternative<std::string*>(slot)) return "string";
  if (std::holds_alternative<std::int64_t*>(slot)) return "int64";
  return "bool";
}

// Receives the parser's events and writes the settings they name. Members
// that match nothing, and everything nested deeper than a setting, are
// skipped. A value of the wrong type is remembered (the first one only) and
// decoding goes on, so that a syntax error later in the file still takes
// precedence: the file must be valid JSON before its types matter.
class Filler {
 public:
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  explicit Filler(Config& target) : target_(target) {}

  const std::optional<std::string>& typeError() const { return typeError_; }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code&) {
    if (skipping_ > 0) {
      ++skipping_;
    } else if (next_ == Next::Top) {
      level_ = 1;
    } else if (next_ == Next::Group) {
      level_ = 2;
      group_ = nextGroup_;
    } else {
      mismatch("object");
      skipping_ = 1;
    }
    next_ = Next::Nothing;
    return true;
  }

  bool on_object_end(std::size_t, json::error_code&) {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      --level_;
      group_ = nullptr;
    }
    return true;
  }

  bool on_array_begin(json::error_code&) {
    if (skipping_ > 0) {
      ++skipping_;
    } else {
      mismatch("array");
      skipping_ = 1;
    }
    next_ = Next::Nothing;
    return true;
  }

  bool on_array_end(std::size_t, json::error_code&) {
    --skipping_;
    return true;
  }

  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (skipping_ == 0) text_.append(s.data(), s.size());
    return true;
  }

  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (skipping_ > 0) return true;
    text_.append(s.data(), s.size());
    next_ = Next::Nothing;
    if (level_ == 1) {
      nextGroup_ = match(std::span<const Group>(groups), text_);
      if (nextGroup_ != nullptr) next_ = Next::Group;
    } else if (level_ == 2) {
      nextSetting_ = match(group_->settings, text_);
      if (nextSetting_ != nullptr) next_ = Next::Setting;
    }
    text_.clear();
    return true;
  }

  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (wantsText()) text_.append(s.data(), s.size());
    return true;
  }

  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (wantsText()) {
      text_.append(s.data(), s.size());
      if (auto* p = std::get_if<std::string*>(&settingSlot()))
        **p = std::move(text_);
      else
        mismatch("string");
    } else {
      scalar("string");
    }
    text_.clear();
    next_ = Next::Nothing;
    return true;
  }

  bool on_number_part(json::string_view s, json::error_code&) {
    if (wantsText()) text_.append(s.data(), s.size());
    return true;
  }

  // The literal decides, not the parser's reading of it: a port must be
  // written as a whole number, so 80.0 and 8e1 are refused like 80.5.
  bool on_int64(std::int64_t, json::string_view s, json::error_code&) { return number(s); }
  bool on_uint64(std::uint64_t, json::string_view s, json::error_code&) { return number(s); }
  bool on_double(double, json::string_view s, json::error_code&) { return number(s); }

  bool on_bool(bool b, json::error_code&) {
    if (wantsText()) {
      if (auto* p = std::get_if<bool*>(&settingSlot()))
        **p = b;
      else
        mismatch("bool");
    } else {
      scalar("bool");
    }
    next_ = Next::Nothing;
    return true;
  }

  // Null leaves whatever it stands for as it was.
  bool on_null(json::error_code&) {
    next_ = Next::Nothing;
    return true;
  }

  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // What the value about to be parsed would fill.
  enum class Next { Top, Group, Setting, Nothing };

  bool wantsText() const { return skipping_ == 0 && next_ == Next::Setting; }

  const Slot& settingSlot() {
    slot_ = nextSetting_->slot(target_);
    return slot_;
  }

  bool number(json::string_view s) {
    if (wantsText()) {
      text_.append(s.data(), s.size());
      if (auto* p = std::get_if<std::int64_t*>(&settingSlot())) {
        std::int64_t v = 0;
        const char* end = text_.data() + text_.size();
        auto [at, ec] = std::from_chars(text_.data(), end, v);
        if (ec == std::errc{} && at == end)
          **p = v;
        else
          mismatch("number " + text_);
      } else {
        mismatch("number");
      }
    } else {
      scalar("number");
    }
    text_.clear();
    next_ = Next::Nothing;
    return true;
  }

  // A scalar where no setting is expected: fine in an ignored member, a type
  // error where the whole record or a group should be.
  void scalar(std::string_view kind) {
    if (skipping_ == 0 && next_ != Next::Nothing) mismatch(kind);
  }

  void mismatch(std::string_view kind) {
    if (typeError_ || next_ == Next::Nothing) return;
    std::string m = "json: cannot unmarshal ";
    m += kind;
    if (next_ == Next::Top) {
      m += " into config of type object";
    } else if (next_ == Next::Group) {
      m += " into config field ";
      m += nextGroup_->key;
      m += " of type object";
    } else {
      m += " into config field ";
      m += group_->key;
      m += '.';
      m += nextSetting_->key;
      m += " of type ";
      m += typeName(nextSetting_->slot(target_));
    }
    typeError_ = std::move(m);
  }

  Config& target_;
  std::size_t skipping_ = 0;  // depth inside a value whose content is ignored
  int level_ = 0;             // 1 inside the top object, 2 inside a group
  const Group* group_ = nullptr;
  Next next_ = Next::Top;
  const Group* nextGroup_ = nullptr;
  const Setting* nextSetting_ = nullptr;
  Slot slot_;
  std::string text_;  // the key, string or number gathered so far
  std::optional<std::string> typeError_;
};

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Line and column (in bytes, from 1) of the input consumed so far, for
// pointing at syntax errors.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;

  void Advance(std::string_view consumed) {
    for (char c : consumed) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  }
};

}  // namespace

platform::Result<void> Decode(const ByteSource& source, Config& target) {
  // Decoding runs on a copy so that a failure leaves the record untouched.
  Config work = target;
  json::basic_parser<Filler> parser(json::parse_options{}, work);
  Position position;
  bool sawValue = false;  // anything but white space in the input
  try {
    for (bool more = true; more && !parser.done();) {
      auto piece = source();
      if (!piece) return std::unexpected(piece.error());
      more = !piece->empty();
      for (char c : *piece) sawValue = sawValue || !isJSONSpace(c);
      json::error_code ec;
      const std::size_t n = parser.write_some(more, more ? piece->data() : "", piece->size(), ec);
      if (ec == json::error::incomplete) {
        // Only the end of the input is incomplete: name it as such.
        return platform::Fail(sawValue ? "unexpected EOF" : "EOF");
      }
      if (ec) {
        position.Advance(piece->substr(0, n));
        return platform::Fail(ec.message() + " at line " + std::to_string(position.line) + ", column " +
                              std::to_string(position.column));
      }
      position.Advance(piece->substr(0, n));
    }
  } catch (const std::exception& e) {
    return platform::Fail(e.what());
  }
  if (const auto& error = parser.handler().typeError()) return platform::Fail(*error);
  target = std::move(work);
  return {};
}

}  // namespace config
