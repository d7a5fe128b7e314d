#include "platform/tmpl/exec.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "platform/tmpl/builtins.h"
#include "platform/tmpl/format.h"

namespace platform::tmpl {
namespace {

constexpr int kMaxCallDepth = 200;
constexpr std::size_t kFlushAt = 16 * 1024;

// An ExecFault that has been given its place; passes outer handlers as is.
struct LocatedFault {
  std::string message;
};

[[noreturn]] void fault(std::string message) { throw ExecFault{std::move(message)}; }

class Executor {
 public:
  explicit Executor(Sink& sink) : sink_(sink) { buf_.reserve(kFlushAt + 4096); }

  void Start(const Instance& entry, const Value& data) {
    vars_.resize(static_cast<std::size_t>(entry.tree->slots));
    Datum dot = Datum::Ref(data);
    vars_[0] = dot;
    list(entry.tree->root, entry, 0, dot);
  }

  void Flush() {
    if (!buf_.empty()) sink_.Write(buf_);
    buf_.clear();
  }

 private:
  enum class Flow { Normal, Break, Continue };

  void write(std::string_view s) {
    if (s.size() > kFlushAt) {
      Flush();
      sink_.Write(s);
      return;
    }
    buf_.append(s);
    if (buf_.size() >= kFlushAt) Flush();
  }

  Flow list(const NodeList& nodes, const Instance& inst, std::size_t frame, const Datum& dot) {
    for (const auto& n : nodes) {
      Flow f;
      try {
        f = node(*n, inst, frame, dot);
      } catch (const ExecFault& e) {
        throw LocatedFault{*inst.tree->file + ":" + std::to_string(n->line) + ": in template \"" + inst.tree->name +
                           "\": " + n->text + ": " + e.message};
      }
      if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
  }

  Flow node(const Node& n, const Instance& inst, std::size_t frame, const Datum& dot) {
    switch (n.kind) {
      case Node::Kind::Text: write(inst.texts[n.id]); return Flow::Normal;
      case Node::Kind::Action: {
        Datum v = pipeline(*n.pipe, frame, dot, true);
        if (n.pipe->decl.empty()) emit(inst.chains[n.id], v);
        return Flow::Normal;
      }
      case Node::Kind::If: {
        Datum v = pipeline(*n.pipe, frame, dot, true);
        return list(v.Truth() ? n.body : n.elseBody, inst, frame, dot);
      }
      case Node::Kind::With: {
        Datum v = pipeline(*n.pipe, frame, dot, true);
        if (v.Truth()) return list(n.body, inst, frame, v);
        return list(n.elseBody, inst, frame, dot);
      }
      case Node::Kind::Range: return range(n, inst, frame, dot);
      case Node::Kind::Template: {
        const Instance* callee = inst.calls[n.id];
        if (!callee) fault("template \"" + n.name + "\" was not prepared for this position");
        Datum arg = n.pipe ? pipeline(*n.pipe, frame, dot, true) : Datum();
        call(*callee, arg);
        return Flow::Normal;
      }
      case Node::Kind::Break: return Flow::Break;
      case Node::Kind::Continue: return Flow::Continue;
    }
    return Flow::Normal;
  }

  void call(const Instance& callee, const Datum& arg) {
    if (++depth_ > kMaxCallDepth) fault("templates call each other more than " + std::to_string(kMaxCallDepth) + " deep");
    const std::size_t frame = vars_.size();
    vars_.resize(frame + static_cast<std::size_t>(callee.tree->slots));
    vars_[frame] = arg;
    list(callee.tree->root, callee, frame, arg);
    vars_.resize(frame);
    --depth_;
  }

  void setVars(const Pipeline& p, std::size_t frame, std::initializer_list<const Datum*> values) {
    std::size_t i = 0;
    for (const Datum* v : values) {
      if (i < p.decl.size()) vars_[frame + static_cast<std::size_t>(p.decl[i++])] = *v;
    }
  }

  Flow iteration(const Node& n, const Instance& inst, std::size_t frame, const Datum& key, const Datum& elem) {
    if (n.pipe->decl.size() == 1) {
      setVars(*n.pipe, frame, {&elem});
    } else if (n.pipe->decl.size() == 2) {
      setVars(*n.pipe, frame, {&key, &elem});
    }
    return list(n.body, inst, frame, elem);
  }

  Flow range(const Node& n, const Instance& inst, std::size_t frame, const Datum& dot) {
    Datum v = pipeline(*n.pipe, frame, dot, false);
    bool any = false;
    switch (v.kind()) {
      case Kind::Array: {
        std::int64_t i = 0;
        for (const Value& e : v.Array()) {
          any = true;
          if (iteration(n, inst, frame, Datum::Int(i++), Datum::Ref(e)) == Flow::Break) break;
        }
        break;
      }
      case Kind::Object: {
        // Keys in order, so that output does not depend on how the data was built.
        std::vector<const boost::json::key_value_pair*> members;
        members.reserve(v.Object().size());
        for (const auto& kv : v.Object()) members.push_back(&kv);
        std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
        for (const auto* kv : members) {
          any = true;
          if (iteration(n, inst, frame, Datum::View(kv->key()), Datum::Ref(kv->value())) == Flow::Break) break;
        }
        break;
      }
      case Kind::Int:
      case Kind::Uint: {
        const std::uint64_t count = v.kind() == Kind::Int ? (v.IntValue() < 0 ? 0 : static_cast<std::uint64_t>(v.IntValue())) : v.UintValue();
        for (std::uint64_t i = 0; i < count; ++i) {
          any = true;
          Datum d = Datum::Int(static_cast<std::int64_t>(i));
          if (iteration(n, inst, frame, d, d) == Flow::Break) break;
        }
        break;
      }
      case Kind::Null: break;
      default: fault(std::string("range cannot iterate over a ") + KindName(v.kind()));
    }
    if (!any) return list(n.elseBody, inst, frame, dot);
    return Flow::Normal;
  }

  Datum pipeline(const Pipeline& p, std::size_t frame, const Datum& dot, bool assign) {
    Datum v;
    for (std::size_t i = 0; i < p.cmds.size(); ++i) v = command(p.cmds[i], frame, dot, i == 0 ? nullptr : &v);
    if (assign) {
      for (int slot : p.decl) vars_[frame + static_cast<std::size_t>(slot)] = v;
    }
    return v;
  }

  Datum command(const Command& c, std::size_t frame, const Datum& dot, const Datum* piped) {
    const Term& first = c.args[0];
    if (first.kind != Term::Kind::Function) return term(first, frame, dot);
    const std::size_t argc = c.args.size() - 1 + (piped ? 1 : 0);
    if (first.fn == Builtin::And || first.fn == Builtin::Or) {
      if (argc == 0) fault("wrong number of arguments for " + first.text + ": want at least 1, got 0");
      const bool isAnd = first.fn == Builtin::And;
      Datum v;
      for (std::size_t i = 1; i <= argc; ++i) {
        v = i < c.args.size() ? term(c.args[i], frame, dot) : *piped;
        if (v.Truth() != isAnd) return v;
      }
      return v;
    }
    const std::size_t base = args_.size();
    for (std::size_t i = 1; i < c.args.size(); ++i) {
      Datum a = term(c.args[i], frame, dot);
      args_.push_back(std::move(a));
    }
    if (piped) args_.push_back(*piped);
    Datum result = CallBuiltin(first.fn, std::span<const Datum>(args_.data() + base, argc));
    args_.resize(base);
    return result;
  }

  // A field chain over the caller's data walks the data itself and makes
  // one Datum at the end.
  static Datum chain(const Value* cur, const std::vector<std::string>& fields) {
    for (const auto& name : fields) {
      if (cur->is_object()) {
        cur = cur->get_object().if_contains(name);
        if (!cur) fault("map has no member \"" + name + "\"");
      } else if (cur->is_null()) {
        return Datum();
      } else {
        fault("cannot read member \"" + name + "\" of a " + KindName(Datum::Ref(*cur).kind()));
      }
    }
    return Datum::Ref(*cur);
  }

  Datum term(const Term& t, std::size_t frame, const Datum& dot) {
    if ((t.kind == Term::Kind::Dot || t.kind == Term::Kind::Field) && dot.Ref()) return chain(dot.Ref(), t.fields);
    if (t.kind == Term::Kind::Variable) {
      const Datum& var = vars_[frame + static_cast<std::size_t>(t.slot)];
      if (var.Ref()) return chain(var.Ref(), t.fields);
    }
    Datum v;
    switch (t.kind) {
      case Term::Kind::Dot:
      case Term::Kind::Field: v = dot; break;
      case Term::Kind::Variable: v = vars_[frame + static_cast<std::size_t>(t.slot)]; break;
      case Term::Kind::Nil: return Datum();
      case Term::Kind::Bool: return Datum::Bool(t.boolean);
      case Term::Kind::Int: return Datum::Int(t.i);
      case Term::Kind::Uint: return Datum::Uint(t.u);
      case Term::Kind::Double: return Datum::Double(t.d);
      case Term::Kind::String: return Datum::View(t.text);
      case Term::Kind::Function:
        // A function named as an argument is called without arguments.
        if (t.fn == Builtin::And || t.fn == Builtin::Or) {
          fault("wrong number of arguments for " + t.text + ": want at least 1, got 0");
        }
        return CallBuiltin(t.fn, {});
      case Term::Kind::Pipe: v = pipeline(*t.pipe, frame, dot, false); break;
    }
    for (const auto& name : t.fields) v = member(v, name);
    return v;
  }

  static Datum member(const Datum& base, const std::string& name) {
    if (base.kind() == Kind::Object) {
      const Value* v = base.Object().if_contains(name);
      if (!v) fault("map has no member \"" + name + "\"");
      return Datum::Ref(*v);
    }
    if (base.kind() == Kind::Null) return Datum();
    fault("cannot read member \"" + name + "\" of a " + KindName(base.kind()));
  }

  // The value's text form where the escaper takes text: null prints as
  // nothing, so that an absent optional value leaves no trace in the page.
  std::string_view plain(const Datum& v) {
    switch (v.kind()) {
      case Kind::String: return v.Str();
      case Kind::Null: return {};
      case Kind::Bool: return v.BoolValue() ? "true" : "false";
      default:
        conv_.clear();
        AppendPlain(v, conv_);
        return conv_;
    }
  }

  void emit(const Chain& chain, const Datum& v) {
    if (chain.size == 0 || chain.steps[0] == Esc::Comment) return;
    std::string_view cur;
    std::uint8_t i = 0;
    std::string* spare[2] = {&a_, &b_};
    int next = 0;
    if (chain.steps[0] == Esc::JsValue) {
      if (chain.size == 1) {
        EscapeJsValue(v, buf_);
        if (buf_.size() >= kFlushAt) Flush();
        return;
      }
      a_.clear();
      EscapeJsValue(v, a_);
      cur = a_;
      next = 1;
      i = 1;
    } else {
      cur = plain(v);
    }
    for (; i < chain.size; ++i) {
      if (i + 1 == chain.size) {
        EscapeText(chain.steps[i], cur, buf_);
        break;
      }
      std::string& target = *spare[next];
      next ^= 1;
      target.clear();
      EscapeText(chain.steps[i], cur, target);
      cur = target;
    }
    if (buf_.size() >= kFlushAt) Flush();
  }

  Sink& sink_;
  std::string buf_, conv_, a_, b_;
  std::vector<Datum> vars_;
  std::vector<Datum> args_;
  int depth_ = 0;
};

}  // namespace

Result<void> Run(const Instance& entry, const Value& data, Sink& sink) {
  Executor ex(sink);
  try {
    ex.Start(entry, data);
  } catch (const LocatedFault& f) {
    ex.Flush();
    return Fail(f.message);
  }
  ex.Flush();
  return {};
}

}  // namespace platform::tmpl
