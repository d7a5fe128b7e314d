// One step of the context scan, shared by the HTML driver and the grammars
// it embeds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/tmpl/context.h"

namespace platform::tmpl {

// The context after the first `consumed` bytes of a text. Of those, the
// first `kept` are output as they are, followed by `extra`: comments are
// dropped (perhaps leaving a separator) and a few characters rewritten.
struct Step {
  Context c;
  std::size_t consumed;
  std::size_t kept;
  std::string_view extra = {};
};

// Each grammar's step over s, which begins in c. `last` says that s ends
// where the template text does (an action or another node follows), rather
// than at an end tag. On failure the state is Error and error says why.
Step JsStep(const Context& c, std::string_view s, std::string& error);
Step JsLiteralStep(const Context& c, std::string_view s, bool last, std::string& error);
Step JsCommentStep(const Context& c, std::string_view s);

bool IsScriptLiteral(State s);

inline Context Failure(std::string& error, std::string message) {
  error = std::move(message);
  Context e;
  e.state = State::Error;
  return e;
}

}  // namespace platform::tmpl
