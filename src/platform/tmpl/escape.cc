#include "platform/tmpl/escape.h"

#include <algorithm>
#include <optional>

#include "platform/tmpl/transition.h"

namespace platform::tmpl {
namespace {

// Limits how deeply instance may nest, and with it the native stack that chains of calls use. The
// entry counts as level 1, so level 201 fails.
constexpr int kMaxCallDepth = 200;

Context errorContext() {
  Context c;
  c.state = State::Error;
  return c;
}

bool tagLike(State s) {
  return s == State::TagName || s == State::Tag || s == State::AttrName || s == State::AfterName;
}

// In `<a x={{.}}` the action writes an unquoted value. (Not a srcdoc in
// a srcdoc's document, which is refused.)
Context nudge(Context c) {
  if (c.state == State::BeforeValue && !(c.attr == AttrKind::Srcdoc && c.srcdoc != Delim::None)) {
    return AttrValueStart(c, Delim::SpaceOrTagEnd);
  }
  return c;
}

// An unquoted value ends at a space or ">" as a tag's attributes do, so
// after `<a id=t{{if .F}} title=x{{end}}` either may go on alike.
bool unquotedBesideTag(const Context& value, const Context& tag) {
  return value.delim == Delim::SpaceOrTagEnd && tagLike(tag.state) && value.element == tag.element &&
         value.srcdoc == tag.srcdoc;
}

std::optional<Context> join(Context a, Context b) {
  if (a.state == State::Dead) return b;
  if (b.state == State::Dead) return a;
  if (a.state == b.state) {
    // Where one branch may be at the start of a line, take it so: text read
    // as an HTML-like comment there is dropped, so never run unescaped.
    a.line = b.line = std::max(a.line, b.line);
    a.newlineSeen = b.newlineSeen = a.newlineSeen || b.newlineSeen;
  }
  if (a == b) return a;
  Context c = a;
  c.url = b.url;
  if (c == b) {
    // A value after a begun scheme is checked as at the URL's start, which
    // also suits one at the start or in the path.
    const auto either = [&](UrlPart p) { return a.url == p || b.url == p; };
    const bool begun = either(UrlPart::SchemeSoFar) && (either(UrlPart::None) || either(UrlPart::PreQuery));
    c.url = begun ? UrlPart::SchemeSoFar : UrlPart::Unknown;
    return c;
  }
  c = a;
  c.js = b.js;
  if (c == b) {
    c.js = JsCtx::Unknown;
    return c;
  }
  if (unquotedBesideTag(a, b) || unquotedBesideTag(b, a)) {
    // As below, text must not go on with the value or a name.
    Context t;
    t.state = State::Tag;
    t.element = a.element;
    t.srcdoc = a.srcdoc;
    t.nameDone = true;
    return t;
  }
  if (tagLike(a.state) && tagLike(b.state) && a.element == b.element) {
    // Both may go on with a space, "/" or ">", and in both a name then
    // begins a new attribute. Text must not continue a name that one of them
    // may hold, and "=" would give a value to an attribute only one has:
    // the tag context refuses both.
    Context t;
    t.state = State::Tag;
    t.element = a.element;
    t.srcdoc = a.srcdoc;
    t.nameDone = a.state == State::AttrName || b.state == State::AttrName || a.state == State::TagName ||
                 b.state == State::TagName || a.nameDone || b.nameDone;
    if (a.state == State::AttrName && b.state == State::AttrName && a.attr == b.attr) {
      t = a;
      t.nameDone = a.nameDone || b.nameDone;
    }
    return t;
  }
  Context na = nudge(a), nb = nudge(b);
  if (!(na == a && nb == b)) return join(na, nb);
  return std::nullopt;
}

}  // namespace

Context EscapePass::fail(const Instance& inst, const Node& n, std::string message) {
  if (error_.empty()) {
    error_ = *inst.tree->file + ":" + std::to_string(n.line) + ": in template \"" + inst.tree->name +
             "\": " + (n.kind == Node::Kind::Text ? "" : n.text + ": ") + message;
  }
  return errorContext();
}

Context EscapePass::joinOrFail(Context a, Context b, const Instance& inst, const Node& n, std::string_view what) {
  if (a.state == State::Error) return a;
  if (b.state == State::Error) return b;
  if (auto c = join(a, b)) return *c;
  return fail(inst, n, std::string(what) + " end in different contexts: " + Describe(a) + " and " + Describe(b));
}

const Instance* EscapePass::Entry(const Tree& tree) {
  error_.clear();
  Instance* inst = instance(tree, Context{});
  if (inst->error.empty() && !(inst->end == Context{})) {
    // The entry's own table stays sound for callers in other positions;
    // only its use as a whole page is refused, so report it on a copy.
    auto refused = std::make_unique<Instance>();
    refused->tree = &tree;
    refused->error = *tree.file + ":" + std::to_string(tree.line) + ": template \"" + tree.name + "\" ends in " +
                     Describe(inst->end) + ", not in HTML text";
    store_.push_back(std::move(refused));
    return store_.back().get();
  }
  return inst;
}

Instance* EscapePass::instance(const Tree& tree, const Context& start) {
  auto k = std::make_pair(&tree, start);
  if (auto it = memo_.find(k); it != memo_.end()) {
    // The same tree and start are still being walked further up the stack. The caller gets the end
    // guessed so far, and assumed makes that outer walk check the guess.
    if (it->second.inProgress) it->second.assumed = true;
    return it->second.inst;
  }
  store_.push_back(std::make_unique<Instance>());
  Instance* inst = store_.back().get();
  inst->tree = &tree;
  inst->start = start;
  inst->end = start;  // the guess recursive calls see until the walk is done
  inst->chains.resize(tree.ids);
  inst->calls.resize(tree.ids);
  inst->texts.resize(tree.ids);
  // Stored before the walk so that a recursive call finds it. The reference survives the entries
  // that nested calls insert, because std::map does not move its elements.
  Memo& memo = memo_[k] = Memo{inst, true, false};
  if (++depth_ > kMaxCallDepth) {
    inst->error = *tree.file + ":" + std::to_string(tree.line) + ": template \"" + tree.name +
                  "\" is called too deeply nested to escape";
  } else {
    // The first walk guesses that the template ends where it starts. If it starts in A, calls
    // itself and ends in B, the second walk assumes B and must end in B, or the template is
    // refused. When no recursive call used the guess, one walk is enough.
    for (int attempt = 0; attempt < 2; ++attempt) {
      memo.assumed = false;
      inst->ownedTexts.clear();
      Context end = list(start, tree.root, *inst, true);
      if (end.state == State::Error) {
        inst->error = error_.empty() ? "escaping failed" : error_;
        break;
      }
      const bool settled = !memo.assumed || end == inst->end;
      inst->end = end;
      if (settled) break;
      if (attempt == 1) {
        inst->error = *tree.file + ":" + std::to_string(tree.line) + ": template \"" + tree.name +
                      "\" calls itself and cannot settle on the context it ends in";
      }
    }
  }
  --depth_;
  memo_[k].inProgress = false;
  return inst;
}

// With commit false the walk only checks contexts and leaves this instance's tables alone;
// instances of templates called on the way are still created and memoized.
Context EscapePass::list(Context c, const NodeList& nodes, Instance& inst, bool commit) {
  for (const auto& n : nodes) {
    c = node(c, *n, inst, commit);
    if (c.state == State::Error) return c;
  }
  return c;
}

Context EscapePass::node(Context c, const Node& n, Instance& inst, bool commit) {
  switch (n.kind) {
    case Node::Kind::Text: {
      std::string out, error;
      Context after = AfterText(c, n.text, out, error);
      if (after.state == State::Error) return fail(inst, n, error);
      if (commit) {
        if (out == n.text) {
          inst.texts[n.id] = n.text;
        } else {
          // texts holds views into these strings, so they must not move. A deque's push_back
          // leaves its elements in place, where a growing vector would relocate short strings with
          // their bytes.
          inst.ownedTexts.push_back(std::move(out));
          inst.texts[n.id] = inst.ownedTexts.back();
        }
      }
      return after;
    }
    case Node::Kind::Action: return action(c, n, inst, commit);
    case Node::Kind::If:
    case Node::Kind::With: return branch(c, n, inst, commit);
    case Node::Kind::Range: return range(c, n, inst, commit);
    case Node::Kind::Template: return call(c, n, inst, commit);
    case Node::Kind::Break:
    case Node::Kind::Continue:
      // Hands the context at the exit to the innermost range, which joins it with the end of its
      // body.
      if (!loopExits_.empty()) loopExits_.back().push_back(c);
      Context dead;
      dead.state = State::Dead;
      return dead;
  }
  return c;
}

Context EscapePass::action(Context c, const Node& n, Instance& inst, bool commit) {
  // Declarations and assignments print nothing.
  if (!n.pipe->decl.empty()) return c;
  Chain chain;
  switch (c.state) {
    case State::AfterName: c.state = State::Tag; break;
    case State::BeforeValue:
      if (c.attr == AttrKind::Srcdoc && c.srcdoc != Delim::None) {
        return fail(inst, n, "a srcdoc document cannot hold another srcdoc attribute");
      }
      c = nudge(c);
      break;
    default: break;
  }
  switch (c.state) {
    case State::TagName:
      return fail(inst, n, "an action cannot write an element name, since no escaping makes one safe");
    case State::AttrName:
      return fail(inst, n,
                  c.nameDone ? "two actions in a row cannot write one attribute name"
                             : "an action cannot complete a partly written attribute name");
    case State::Tag:
      if (c.nameDone)
        return fail(inst, n, "an action cannot continue an attribute name that a branch before it may have written");
      chain.Add(Esc::Name);
      c.state = State::AttrName;
      c.attr = AttrKind::None;
      c.nameDone = true;
      break;
    case State::Url:
    case State::CssDqStr:
    case State::CssSqStr:
    case State::CssDqUrl:
    case State::CssSqUrl:
    case State::CssUrl: {
      const bool cssString = c.state == State::CssDqStr || c.state == State::CssSqStr;
      // In an animation's values a value may not begin another URL of the
      // list either.
      const bool list = c.state == State::Url && c.attr == AttrKind::UrlList;
      switch (c.url) {
        case UrlPart::None:
        case UrlPart::SchemeSoFar:  // "java" and "script:x" from a value
          chain.Add(cssString ? Esc::CssStringFilter : list ? Esc::UrlListFilter : Esc::UrlFilter);
          chain.Add(cssString ? Esc::CssString : Esc::UrlNormalize);
          break;
        case UrlPart::PreQuery:
          if (list) chain.Add(Esc::UrlListTail);
          chain.Add(cssString ? Esc::CssString : Esc::UrlNormalize);
          break;
        case UrlPart::QueryOrFrag: chain.Add(cssString ? Esc::CssString : Esc::UrlEscape); break;
        case UrlPart::Unknown:
          return fail(inst, n, "the action lands in an ambiguous part of a URL (" + Describe(c) + ")");
        case UrlPart::Script:
          return fail(inst, n,
                      "a value cannot follow javascript: in a URL, where the browser runs it and shows a "
                      "string result as a page: put the script in an event handler attribute");
        case UrlPart::ScriptData:
          return fail(inst, n, "a value cannot go into a data: URL whose type may run script, or is not written yet");
      }
      break;
    }
    case State::Srcset: chain.Add(Esc::Srcset); break;
    case State::Js:
      chain.Add(Esc::JsValue);
      c.js = JsCtx::DivOp;
      c.line = JsLine::Mid;
      break;
    case State::JsDqStr:
    case State::JsSqStr: chain.Add(Esc::JsString); break;
    case State::JsTmplLit: chain.Add(Esc::JsTemplate); break;
    case State::JsRegexp: chain.Add(Esc::JsRegexp); break;
    case State::Css: chain.Add(Esc::CssValue); break;
    case State::Text:
    case State::Rcdata: chain.Add(Esc::Html); break;
    case State::RawText: chain.Add(Esc::RawText); break;
    case State::Attr:
      if (c.attr == AttrKind::AnimTarget) {
        return fail(inst, n, "the attribute that an animation changes cannot come from data");
      }
      break;
    case State::HtmlComment:
    case State::JsBlockComment:
    case State::JsLineComment:
    case State::CssBlockComment:
    case State::CssLineComment:
    case State::Dead:
      chain.Add(Esc::Comment);
      if (commit) inst.chains[n.id] = chain;
      return c;
    case State::AfterName:
    case State::BeforeValue:
    case State::Error: return fail(inst, n, "no escaping is known for " + Describe(c));
  }
  switch (c.delim) {
    case Delim::None: break;
    case Delim::DoubleQuote:
    case Delim::SingleQuote: chain.Add(Esc::Html); break;
    case Delim::SpaceOrTagEnd: chain.Add(Esc::HtmlUnquoted); break;
  }
  // A srcdoc's document is decoded once more by the browser.
  switch (c.srcdoc) {
    case Delim::None: break;
    case Delim::DoubleQuote:
    case Delim::SingleQuote: chain.Add(Esc::Html); break;
    case Delim::SpaceOrTagEnd: chain.Add(Esc::HtmlUnquoted); break;
  }
  if (commit) inst.chains[n.id] = chain;
  return c;
}

Context EscapePass::branch(Context c, const Node& n, Instance& inst, bool commit) {
  Context a = list(c, n.body, inst, commit);
  if (a.state == State::Error) return a;
  // Starts from c again, not from a. An empty elseBody gives back c, so the body must then end in
  // a context that joins with c.
  Context b = list(c, n.elseBody, inst, commit);
  if (b.state == State::Error) return b;
  return joinOrFail(a, b, inst, n, n.kind == Node::Kind::If ? "the branches of {{if}}" : "the branches of {{with}}");
}

Context EscapePass::range(Context c, const Node& n, Instance& inst, bool commit) {
  // First iteration, from the context before the loop.
  loopExits_.emplace_back();
  Context once = list(c, n.body, inst, commit);
  for (const Context& exit : loopExits_.back())
    once = joinOrFail(once, exit, inst, n, "{{break}}/{{continue}} and the {{range}} body");
  loopExits_.pop_back();
  if (once.state == State::Error) return once;
  // A later iteration starts where the first ended and must end alike; its
  // escaping is only checked, the first iteration's stands.
  loopExits_.emplace_back();
  Context twice = list(once, n.body, inst, false);
  for (const Context& exit : loopExits_.back())
    twice = joinOrFail(twice, exit, inst, n, "{{break}}/{{continue}} and the {{range}} body");
  loopExits_.pop_back();
  if (twice.state == State::Error) return twice;
  Context loop = joinOrFail(once, twice, inst, n, "the first and later iterations of {{range}}");
  if (loop.state == State::Error) return loop;
  Context none = list(c, n.elseBody, inst, commit);
  if (none.state == State::Error) return none;
  return joinOrFail(loop, none, inst, n, "{{range}} with and without iterations");
}

Context EscapePass::call(Context c, const Node& n, Instance& inst, bool commit) {
  if (c.state == State::Dead) return c;
  auto it = trees_.find(n.name);
  if (it == trees_.end()) return fail(inst, n, "no template named \"" + n.name + "\" is defined");
  Instance* callee = instance(*it->second, c);
  if (!callee->error.empty()) {
    // error_ is still empty when the callee failed during an earlier Entry, or on the depth or
    // settling check, which set only the instance's error.
    if (error_.empty()) error_ = callee->error;
    return errorContext();
  }
  if (commit) inst.calls[n.id] = callee;
  return callee->end;
}

}  // namespace platform::tmpl
