#include "platform/tmpl/lexer.h"

namespace platform::tmpl {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of multi-byte UTF-8 characters count as letters, as in Go identifiers.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

Tok keyword(std::string_view w) {
  static constexpr std::pair<std::string_view, Tok> table[] = {
      {"if", Tok::If},       {"else", Tok::Else},         {"end", Tok::End},           {"range", Tok::Range},
      {"with", Tok::With},   {"define", Tok::Define},     {"template", Tok::Template}, {"block", Tok::Block},
      {"break", Tok::Break}, {"continue", Tok::Continue}, {"true", Tok::Bool},         {"false", Tok::Bool},
      {"nil", Tok::Nil},
  };
  for (const auto& [k, t] : table) {
    if (k == w) return t;
  }
  return Tok::Ident;
}

}  // namespace

void Lexer::advance(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (src_[pos_ + i] == '\n') ++line_;
  }
  pos_ += n;
}

Token Lexer::make(Tok kind, std::size_t start, int line, bool space) {
  return Token{kind, src_.substr(start, pos_ - start), line, space};
}

Token Lexer::fail(std::string message) {
  error_ = std::move(message);
  return Token{Tok::Error, {}, line_, false};
}

Token Lexer::Next() {
  if (inAction_) return lexInAction();
  return lexText();
}

Token Lexer::lexText() {
  if (trimNext_) {
    trimNext_ = false;
    std::size_t n = 0;
    while (pos_ + n < src_.size() && isSpace(src_[pos_ + n])) ++n;
    advance(n);
  }
  if (pos_ >= src_.size()) return Token{Tok::Eof, {}, line_, false};
  std::size_t open = src_.find("{{", pos_);
  std::size_t end = open == std::string_view::npos ? src_.size() : open;
  std::size_t textEnd = end;
  if (open != std::string_view::npos && open + 3 < src_.size() && src_[open + 2] == '-' && isSpace(src_[open + 3])) {
    while (textEnd > pos_ && isSpace(src_[textEnd - 1])) --textEnd;
  }
  if (end > pos_) {
    const std::size_t start = pos_;
    const int line = line_;
    advance(end - pos_);
    if (textEnd > start) return Token{Tok::Text, src_.substr(start, textEnd - start), line, false};
  }
  return lexOpen();
}

Token Lexer::lexOpen() {
  const int line = line_;
  const std::size_t start = pos_;
  advance(2);
  bool trimmed = false;
  if (pos_ + 1 < src_.size() && src_[pos_] == '-' && isSpace(src_[pos_ + 1])) {
    trimmed = true;
    advance(1);
  }
  std::size_t p = pos_;
  if (trimmed) {
    while (p < src_.size() && isSpace(src_[p])) ++p;
  }
  if (src_.compare(p, 2, "/*") == 0) {
    std::size_t close = src_.find("*/", p + 2);
    if (close == std::string_view::npos) {
      advance(src_.size() - pos_);
      line_ = line;
      return fail("unclosed comment");
    }
    advance(close + 2 - pos_);
    std::size_t q = pos_;
    bool trimAfter = false;
    if (q < src_.size() && isSpace(src_[q])) {
      while (q < src_.size() && isSpace(src_[q])) ++q;
      if (src_.compare(q, 3, "-}}") == 0) {
        trimAfter = true;
        q += 1;
      }
    }
    if (src_.compare(q, 2, "}}") != 0) return fail("comment ends before closing delimiter");
    advance(q + 2 - pos_);
    trimNext_ = trimAfter;
    return lexText();
  }
  inAction_ = true;
  parenDepth_ = 0;
  return Token{Tok::Open, src_.substr(start, pos_ - start), line, false};
}

Token Lexer::lexInAction() {
  bool space = false;
  while (pos_ < src_.size() && isSpace(src_[pos_])) {
    space = true;
    advance(1);
  }
  const std::size_t start = pos_;
  const int line = line_;
  if (pos_ >= src_.size()) return fail("unclosed action");
  const bool trimClose = space && src_.compare(pos_, 3, "-}}") == 0;
  if (trimClose || src_.compare(pos_, 2, "}}") == 0) {
    if (parenDepth_ > 0) return fail("unclosed left parenthesis");
    advance(trimClose ? 3 : 2);
    inAction_ = false;
    trimNext_ = trimClose;
    return make(Tok::Close, start, line, space);
  }
  const char c = src_[pos_];
  const char next = pos_ + 1 < src_.size() ? src_[pos_ + 1] : '\0';
  switch (c) {
    case '|': advance(1); return make(Tok::Pipe, start, line, space);
    case '(':
      advance(1);
      ++parenDepth_;
      return make(Tok::LParen, start, line, space);
    case ')':
      if (parenDepth_ == 0) return fail("unexpected right parenthesis");
      advance(1);
      --parenDepth_;
      return make(Tok::RParen, start, line, space);
    case ',': advance(1); return make(Tok::Comma, start, line, space);
    case '=': advance(1); return make(Tok::Assign, start, line, space);
    case ':':
      if (next != '=') return fail("expected := after :");
      advance(2);
      return make(Tok::Declare, start, line, space);
    case '"': return lexQuoted('"', Tok::String);
    case '\'': return lexQuoted('\'', Tok::Char);
    case '`': {
      std::size_t close = src_.find('`', pos_ + 1);
      if (close == std::string_view::npos) return fail("unterminated raw quoted string");
      advance(close + 1 - pos_);
      return make(Tok::Raw, start, line, space);
    }
    case '$': {
      advance(1);
      while (pos_ < src_.size() && isAlnum(src_[pos_])) advance(1);
      return make(Tok::Var, start, line, space);
    }
    case '.':
      if (isDigit(next)) return lexNumber();
      advance(1);
      if (isAlnum(next)) {
        while (pos_ < src_.size() && isAlnum(src_[pos_])) advance(1);
        return make(Tok::Field, start, line, space);
      }
      return make(Tok::Dot, start, line, space);
    default: break;
  }
  if (isDigit(c) || ((c == '+' || c == '-') && (isDigit(next) || next == '.'))) {
    Token t = lexNumber();
    t.spaceBefore = space;
    return t;
  }
  if (isAlnum(c)) {
    while (pos_ < src_.size() && isAlnum(src_[pos_])) advance(1);
    Token t = make(Tok::Ident, start, line, space);
    t.kind = keyword(t.text);
    return t;
  }
  std::string shown = (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                          ? "byte " + std::to_string(static_cast<unsigned char>(c))
                          : std::string("'") + c + "'";
  return fail("unexpected " + shown + " in action");
}

Token Lexer::lexQuoted(char quote, Tok kind) {
  const std::size_t start = pos_;
  const int line = line_;
  std::size_t i = pos_ + 1;
  while (true) {
    if (i >= src_.size() || src_[i] == '\n') {
      return fail(quote == '"' ? "unterminated quoted string" : "unterminated character constant");
    }
    if (src_[i] == '\\') {
      i += 2;
      continue;
    }
    if (src_[i] == quote) break;
    ++i;
  }
  advance(i + 1 - pos_);
  return make(kind, start, line, false);
}

Token Lexer::lexNumber() {
  const std::size_t start = pos_;
  const int line = line_;
  std::size_t i = pos_;
  if (src_[i] == '+' || src_[i] == '-') ++i;
  auto digitsWhile = [&](auto pred) {
    while (i < src_.size() && (pred(src_[i]) || src_[i] == '_')) ++i;
  };
  auto isHex = [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (src_.compare(i, 2, "0x") == 0 || src_.compare(i, 2, "0X") == 0) {
    i += 2;
    digitsWhile(isHex);
  } else if (src_.compare(i, 2, "0o") == 0 || src_.compare(i, 2, "0O") == 0 || src_.compare(i, 2, "0b") == 0 ||
             src_.compare(i, 2, "0B") == 0) {
    i += 2;
    digitsWhile(isDigit);
  } else {
    digitsWhile(isDigit);
    if (i < src_.size() && src_[i] == '.') {
      ++i;
      digitsWhile(isDigit);
    }
    if (i < src_.size() && (src_[i] == 'e' || src_[i] == 'E')) {
      ++i;
      if (i < src_.size() && (src_[i] == '+' || src_[i] == '-')) ++i;
      digitsWhile(isDigit);
    }
  }
  if (i < src_.size() && (isAlnum(src_[i]) || src_[i] == '.')) {
    while (i < src_.size() && (isAlnum(src_[i]) || src_[i] == '.')) ++i;
    return fail("bad number syntax: " + std::string(src_.substr(start, i - start)));
  }
  advance(i - pos_);
  return make(Tok::Number, start, line, false);
}

}  // namespace platform::tmpl
