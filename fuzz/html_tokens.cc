#include "html_tokens.h"

#include <cstdint>
#include <cstdlib>

namespace fuzzing {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(s[at + i]) != word[i]) return false;
  return true;
}

void appendUTF8(std::uint32_t cp, std::string& out) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes numeric references and the few named ones that spell URL
// schemes' punctuation, enough to see what scheme a URL attribute has, and
// replaces NULs as the HTML tokenizer does.
std::string decodeReferences(std::string_view s) {
  struct Named {
    std::string_view name;
    char c;
  };
  static constexpr Named kNamed[] = {{"colon", ':'}, {"tab", '\t'}, {"newline", '\n'}, {"amp", '&'},
                                     {"lt", '<'},    {"gt", '>'},   {"quot", '"'},     {"apos", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      appendUTF8(0xFFFD, out);  // a browser reads a NUL in a value as U+FFFD
      continue;
    }
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      std::uint32_t cp = 0;
      std::size_t start = j;
      for (; j < s.size(); ++j) {
        char c = s[j];
        int d = (c >= '0' && c <= '9')        ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) break;
        if (cp < 0x110000) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (j == start) {
        out += '&';
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      appendUTF8(cp, out);
      i = j - 1;
      continue;
    }
    bool matched = false;
    for (const Named& n : kNamed) {
      if (s.substr(j, n.name.size()) == n.name) {
        j += n.name.size();
        if (j < s.size() && s[j] == ';') ++j;
        out += n.c;
        i = j - 1;
        matched = true;
        break;
      }
    }
    if (!matched) out += '&';
  }
  return out;
}

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view in) : in_(in) {}

  std::vector<Token> Run() {
    while (at_ < in_.size()) {
      if (in_[at_] != '<') {
        text_ += in_[at_++];
        continue;
      }
      markup();
    }
    flushText();
    return std::move(tokens_);
  }

 private:
  void flushText() {
    if (text_.empty()) return;
    tokens_.push_back({Token::Kind::Text, std::move(text_), {}});
    text_.clear();
  }
  void emit(Token t) {
    flushText();
    tokens_.push_back(std::move(t));
  }

  // At a '<' in ordinary text.
  void markup() {
    std::size_t next = at_ + 1;
    if (next >= in_.size()) {
      text_ += in_[at_++];
      return;
    }
    char c = in_[next];
    if (c == '!') {
      at_ = next + 1;
      return declaration();
    }
    if (c == '?') {
      at_ = next;
      return bogusComment();
    }
    if (c == '/') {
      if (next + 1 >= in_.size()) {
        text_ += "</";
        at_ = in_.size();
        return;
      }
      char d = in_[next + 1];
      if (isAlpha(d)) {
        at_ = next + 1;
        return tag(Token::Kind::EndTag);
      }
      if (d == '>') {
        at_ = next + 2;
        return;
      }
      at_ = next + 1;
      return bogusComment();
    }
    if (isAlpha(c)) {
      at_ = next;
      return tag(Token::Kind::StartTag);
    }
    text_ += in_[at_++];
  }

  void declaration() {
    if (in_.substr(at_, 2) == "--") {
      at_ += 2;
      return comment();
    }
    if (startsWithNoCase(in_, at_, "doctype")) {
      std::size_t end = in_.find('>', at_);
      std::string body(in_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_));
      at_ = end == std::string_view::npos ? in_.size() : end + 1;
      return emit({Token::Kind::Doctype, std::move(body), {}});
    }
    bogusComment();
  }

  void bogusComment() {
    std::size_t end = in_.find('>', at_);
    std::string body(in_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_));
    at_ = end == std::string_view::npos ? in_.size() : end + 1;
    emit({Token::Kind::Comment, std::move(body), {}});
  }

  // After "<!--": ends at "-->", "--!>", or at once for "<!-->" and "<!--->".
  void comment() {
    std::string body;
    if (at_ < in_.size() && in_[at_] == '>') {
      ++at_;
      return emit({Token::Kind::Comment, "", {}});
    }
    if (in_.substr(at_, 2) == "->") {
      at_ += 2;
      return emit({Token::Kind::Comment, "", {}});
    }
    while (at_ < in_.size()) {
      if (in_.substr(at_, 3) == "-->") {
        at_ += 3;
        return emit({Token::Kind::Comment, std::move(body), {}});
      }
      if (in_.substr(at_, 4) == "--!>") {
        at_ += 4;
        return emit({Token::Kind::Comment, std::move(body), {}});
      }
      body += in_[at_++];
    }
    emit({Token::Kind::Comment, std::move(body), {}});
  }

  // At the first letter of a tag name.
  void tag(Token::Kind kind) {
    Token t{kind, "", {}};
    while (at_ < in_.size() && !isSpace(in_[at_]) && in_[at_] != '/' && in_[at_] != '>') t.name += lower(in_[at_++]);
    Attribute* current = nullptr;
    enum class State { BeforeName, Name, AfterName, BeforeValue } state = State::BeforeName;
    while (at_ < in_.size()) {
      char c = in_[at_];
      switch (state) {
        case State::BeforeName:
          if (isSpace(c) || c == '/') {
            ++at_;
          } else if (c == '>') {
            ++at_;
            return finishTag(std::move(t));
          } else {
            t.attributes.push_back({std::string(1, lower(c)), ""});
            current = &t.attributes.back();
            ++at_;
            state = State::Name;
          }
          break;
        case State::Name:
          if (isSpace(c) || c == '/' || c == '>') {
            state = State::AfterName;
          } else if (c == '=') {
            ++at_;
            state = State::BeforeValue;
          } else {
            current->name += lower(c);
            ++at_;
          }
          break;
        case State::AfterName:
          if (isSpace(c) || c == '/') {
            ++at_;
          } else if (c == '=') {
            ++at_;
            state = State::BeforeValue;
          } else if (c == '>') {
            ++at_;
            return finishTag(std::move(t));
          } else {
            state = State::BeforeName;
          }
          break;
        case State::BeforeValue:
          if (isSpace(c)) {
            ++at_;
          } else if (c == '"' || c == '\'') {
            std::size_t end = in_.find(c, at_ + 1);
            if (end == std::string_view::npos) {
              at_ = in_.size();
              break;
            }
            current->value = decodeReferences(in_.substr(at_ + 1, end - at_ - 1));
            at_ = end + 1;
            state = State::BeforeName;
          } else if (c == '>') {
            ++at_;
            return finishTag(std::move(t));
          } else {
            std::size_t end = at_;
            while (end < in_.size() && !isSpace(in_[end]) && in_[end] != '>') ++end;
            current->value = decodeReferences(in_.substr(at_, end - at_));
            at_ = end;
            state = State::BeforeName;
          }
          break;
      }
    }
    // A tag cut off by the end of the input is dropped by a browser.
    emit({Token::Kind::UnfinishedTag, std::move(t.name), std::move(t.attributes)});
  }

  void finishTag(Token t) {
    const std::string name = t.name;
    const bool start = t.kind == Token::Kind::StartTag;
    emit(std::move(t));
    if (!start) return;
    if (name == "script") return scriptData();
    if (name == "style" || name == "textarea" || name == "title" || name == "xmp" || name == "iframe" ||
        name == "noembed" || name == "noframes")
      return rawText(name);
    if (name == "plaintext") {
      text_ += in_.substr(at_);
      at_ = in_.size();
    }
  }

  // "</name" followed by a space, "/" or ">" at `at`.
  bool endTagAt(std::size_t at, std::string_view name) const {
    if (in_.substr(at, 2) != "</" || !startsWithNoCase(in_, at + 2, name)) return false;
    std::size_t after = at + 2 + name.size();
    return after < in_.size() && (isSpace(in_[after]) || in_[after] == '/' || in_[after] == '>');
  }

  void rawText(std::string_view name) {
    while (at_ < in_.size() && !endTagAt(at_, name)) text_ += in_[at_++];
    if (at_ < in_.size()) {
      at_ += 2;
      tag(Token::Kind::EndTag);
    }
  }

  // Script content, with the escape states that "<!--" and "<script" open.
  void scriptData() {
    enum class State { Normal, Escaped, DoubleEscaped } state = State::Normal;
    std::size_t dashFloor = 0;  // dashes before this do not count towards "-->"
    while (at_ < in_.size()) {
      const char c = in_[at_];
      if (state == State::Normal) {
        if (endTagAt(at_, "script")) break;
        if (in_.substr(at_, 4) == "<!--") {
          state = State::Escaped;
          dashFloor = at_ + 2;  // "<!-->" already ends the escape
          text_ += "<!--";
          at_ += 4;
          continue;
        }
      } else if (c == '>' && at_ >= dashFloor + 2 && in_[at_ - 1] == '-' && in_[at_ - 2] == '-') {
        state = State::Normal;
      } else if (state == State::Escaped) {
        if (endTagAt(at_, "script")) break;
        if (c == '<' && startsWithNoCase(in_, at_ + 1, "script") && at_ + 7 < in_.size() &&
            (isSpace(in_[at_ + 7]) || in_[at_ + 7] == '/' || in_[at_ + 7] == '>')) {
          state = State::DoubleEscaped;
          text_ += in_.substr(at_, 7);
          at_ += 7;
          dashFloor = at_;
          continue;
        }
      } else if (endTagAt(at_, "script")) {
        state = State::Escaped;
        text_ += in_.substr(at_, 8);
        at_ += 8;
        dashFloor = at_;
        continue;
      }
      text_ += c;
      ++at_;
    }
    if (at_ < in_.size()) {
      at_ += 2;
      tag(Token::Kind::EndTag);
    }
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view html) { return Tokenizer(html).Run(); }

bool IsURLAttribute(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "href",   "src",  "action",  "formaction", "cite",     "poster",   "background",
      "data",   "ping", "srcset",  "xlink:href", "manifest", "codebase", "longdesc",
      "usemap", "icon", "profile", "classid",    "archive",  "lowsrc",   "dynsrc"};
  for (std::string_view n : kNames)
    if (name == n) return true;
  return name.find("src") != std::string_view::npos || name.find("uri") != std::string_view::npos ||
         name.find("url") != std::string_view::npos;
}

std::string SchemeOf(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return "";
    scheme += lower(c);
  }
  return "";
}

}  // namespace fuzzing
