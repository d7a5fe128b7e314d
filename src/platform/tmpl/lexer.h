// Splits a template file into text and the tokens of its {{actions}},
// applying the {{- and -}} trim markers and dropping {{/* comments */}}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::tmpl {

enum class Tok : std::uint8_t {
  Eof,
  Error,
  Text,
  Open,   // {{
  Close,  // }}
  Ident,
  Field,   // .Name
  Dot,     // .
  Var,     // $ or $name
  String,  // "..." (text holds the raw quoted form)
  Raw,     // `...`
  Char,    // 'x'
  Number,
  Bool,
  Nil,
  Pipe,
  LParen,
  RParen,
  Declare,  // :=
  Assign,   // =
  Comma,
  If,
  Else,
  End,
  Range,
  With,
  Define,
  Template,
  Block,
  Break,
  Continue,
};

struct Token {
  Tok kind = Tok::Eof;
  std::string_view text;
  int line = 1;
  bool spaceBefore = false;  // separates arguments: ".A .B" against ".A.B"
};

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}
  Token Next();
  // Set when Next returned Tok::Error.
  const std::string& ErrorMessage() const { return error_; }

 private:
  Token lexText();
  Token lexOpen();
  Token lexInAction();
  Token lexQuoted(char quote, Tok kind);
  Token lexNumber();
  Token make(Tok kind, std::size_t start, int line, bool space);
  Token fail(std::string message);
  void advance(std::size_t n);

  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  bool inAction_ = false;
  bool trimNext_ = false;  // the last action ended with -}}
  int parenDepth_ = 0;
  std::string error_;
};

}  // namespace platform::tmpl
