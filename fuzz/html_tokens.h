// An HTML tokenizer of the fuzz targets' own, written from the HTML parsing
// rules and sharing nothing with the template engine, so that it can judge
// the engine's output as a browser would split it: tags with their
// attributes, end tags, comments, doctypes and text, with the raw-text rules
// of script, style, textarea and title (including script's "<!--" and
// "<script" escape states, where "</script>" does not always end it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct Attribute {
  std::string name;   // lower-cased
  std::string value;  // character references decoded
};

struct Token {
  enum class Kind { Text, StartTag, EndTag, Comment, Doctype, UnfinishedTag };
  Kind kind;
  std::string name;  // tag name, lower-cased; the text of text, comments and doctypes
  std::vector<Attribute> attributes;
};

std::vector<Token> Tokenize(std::string_view html);

// Whether a browser would take the attribute's value as a URL.
bool IsURLAttribute(std::string_view name);

// The URL's scheme as a browser reads it (leading spaces and controls
// skipped, tabs and newlines inside dropped), lower-cased; empty when the
// URL has none.
std::string SchemeOf(std::string_view url);

}  // namespace fuzzing
