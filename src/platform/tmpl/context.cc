#include "platform/tmpl/context.h"

namespace platform::tmpl {

bool IsComment(State s) {
  return s == State::HtmlComment || s == State::JsBlockComment || s == State::JsLineComment ||
         s == State::CssBlockComment || s == State::CssLineComment;
}

bool IsInTag(State s) {
  return s == State::TagName || s == State::Tag || s == State::AttrName || s == State::AfterName ||
         s == State::BeforeValue;
}

std::string Describe(const Context& c) {
  static constexpr const char* states[] = {
      "HTML text",
      "element name",
      "tag",
      "attribute name",
      "after attribute name",
      "before attribute value",
      "HTML comment",
      "RCDATA element text",
      "raw text element text",
      "attribute value",
      "URL",
      "srcset",
      "JS",
      "JS double-quoted string",
      "JS single-quoted string",
      "JS template literal",
      "JS regular expression",
      "JS block comment",
      "JS line comment",
      "CSS",
      "CSS double-quoted string",
      "CSS single-quoted string",
      "CSS double-quoted url()",
      "CSS single-quoted url()",
      "CSS url()",
      "CSS block comment",
      "CSS line comment",
      "unreachable code",
      "error",
  };
  std::string s = states[static_cast<int>(c.state)];
  if (c.state == State::Tag && c.nameDone) s += " (perhaps right after an attribute name)";
  static constexpr const char* elements[] = {
      "",         "<script>",  "<style>",    "<textarea>",          "<title>", "<meta>", "<xmp>",
      "<iframe>", "<noembed>", "<noframes>", "an animation element"};
  if (c.element != Element::None) s += std::string(" in ") + elements[static_cast<int>(c.element)];
  switch (c.delim) {
    case Delim::None: break;
    case Delim::DoubleQuote: s += ", in a double-quoted attribute"; break;
    case Delim::SingleQuote: s += ", in a single-quoted attribute"; break;
    case Delim::SpaceOrTagEnd: s += ", in an unquoted attribute"; break;
  }
  if (c.state == State::Url || c.state == State::CssDqUrl || c.state == State::CssSqUrl || c.state == State::CssUrl ||
      c.state == State::CssDqStr || c.state == State::CssSqStr) {
    static constexpr const char* parts[] = {"at its start",
                                            "in its path",
                                            "in its query or fragment",
                                            "in an unknown part",
                                            "after javascript:",
                                            "in a data: URL that may run script",
                                            "where a value could complete its scheme"};
    s += std::string(" (") + parts[static_cast<int>(c.url)] + ")";
  }
  if (c.state == State::Js && c.js == JsCtx::Unknown) s += " (where / could start a regexp or a division)";
  switch (c.srcdoc) {
    case Delim::None: break;
    case Delim::DoubleQuote: s += ", in the document of a double-quoted srcdoc"; break;
    case Delim::SingleQuote: s += ", in the document of a single-quoted srcdoc"; break;
    case Delim::SpaceOrTagEnd: s += ", in the document of an unquoted srcdoc"; break;
  }
  return s;
}

}  // namespace platform::tmpl
