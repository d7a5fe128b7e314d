#include "platform/tmpl/exec.h"

#include <algorithm>
#include <functional>
#include <span>

#include "platform/tmpl/builtins.h"
#include "platform/tmpl/bytes.h"
#include "platform/tmpl/format.h"
#include "platform/tmpl/program.h"
#include "platform/tmpl/record.h"
#include "platform/tmpl/text_arena.h"

namespace platform::tmpl {
namespace {

constexpr int kMaxCallDepth = 200;
constexpr std::size_t kInlineArgs = 4;

// An ExecFault that has been given its place; passes outer handlers as is.
struct LocatedFault {
  std::string message;
};

// Thrown at a node boundary once the sink's reader is gone.
struct ReaderGone {};

[[noreturn]] void fault(std::string message) { throw ExecFault{std::move(message)}; }

// The member named by f, or null when the object has none.
const Value* findMember(const boost::json::object& o, const Field& f) {
  const std::uint32_t hint = f.hint.load(std::memory_order_relaxed);
  if (hint < o.size()) {
    const boost::json::key_value_pair& kv = o.begin()[hint];
    if (SameBytes(kv.key(), f.name)) return &kv.value();
  }
  auto it = o.find(f.name);
  if (it == o.end()) return nullptr;
  f.hint.store(static_cast<std::uint32_t>(it - o.begin()), std::memory_order_relaxed);
  return &it->value();
}

class Executor {
 public:
  explicit Executor(Sink& sink) : out_(sink) {}

  void Start(const Instance& entry, const Datum& dot) {
    vars_.resize(static_cast<std::size_t>(entry.tree->slots));
    vars_[0] = dot;
    run(entry, 0, static_cast<std::uint32_t>(entry.program.ops.size()), 0, dot);
  }

  void Flush() { out_.Flush(); }

 private:
  enum class Flow { Normal, Break, Continue };

  // Releases the temporaries an action computed once the action is done.
  class Scratch {
   public:
    explicit Scratch(TextArena& arena) : arena_(arena), mark_(arena.Top()) {}
    ~Scratch() { arena_.Release(mark_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

   private:
    TextArena& arena_;
    TextArena::Mark mark_;
  };

  // Runs the ops [from, to) of inst's program.
  Flow run(const Instance& inst, std::uint32_t from, std::uint32_t to, std::size_t frame, const Datum& dot) {
    const Op* const ops = inst.program.ops.data();
    const Op* at = ops + from;
    const Op* const end = ops + to;
    while (at < end) {
      const Op& op = *at;
      const Op* next = ops + op.next;
      if (!op.text.empty()) {
        out_.append(op.text);
        if (out_.Closed()) throw ReaderGone{};
      }
      try {
        switch (op.kind) {
          case Op::Kind::Text: break;
          case Op::Kind::Print: print(op, frame, dot); break;
          case Op::Kind::Date: date(op, frame, dot); break;
          case Op::Kind::Segment: segment(op, frame, dot); break;
          case Op::Kind::Action: action(op, frame, dot); break;
          case Op::Kind::If: next = truth(op, frame, dot) ? at + 1 : ops + op.elseAt; break;
          case Op::Kind::Jump: break;
          case Op::Kind::With:
            if (Flow f = with(op, inst, static_cast<std::uint32_t>(at + 1 - ops), frame, dot); f != Flow::Normal)
              return f;
            break;
          case Op::Kind::Range: {
            Scratch scratch(temp_);
            if (Flow f = range(op, inst, static_cast<std::uint32_t>(at + 1 - ops), frame, dot); f != Flow::Normal)
              return f;
            break;
          }
          case Op::Kind::Call: {
            if (!op.callee) fault("template \"" + op.node->name + "\" was not prepared for this position");
            Scratch scratch(temp_);
            Datum arg = op.node->pipe ? pipeline(*op.node->pipe, frame, dot, true) : Datum();
            call(*op.callee, arg);
            break;
          }
          case Op::Kind::Break: return Flow::Break;
          case Op::Kind::Continue: return Flow::Continue;
        }
      } catch (const ExecFault& e) {
        throw LocatedFault{*inst.tree->file + ":" + std::to_string(op.node->line) + ": in template \"" +
                           inst.tree->name + "\": " + op.node->text + ": " + e.message};
      }
      if (out_.Closed()) throw ReaderGone{};
      at = next;
    }
    return Flow::Normal;
  }

  void print(const Op& op, std::size_t frame, const Datum& dot) {
    Datum v;
    if (direct(*op.operand, frame, dot, v)) {
      print(op, v);
      return;
    }
    Scratch scratch(temp_);
    print(op, term(*op.operand, frame, dot));
  }

  void action(const Op& op, std::size_t frame, const Datum& dot) {
    Scratch scratch(temp_);
    const Pipeline& p = *op.node->pipe;
    if (p.decl.empty() && p.cmds.size() == 1) {
      // What a lone function makes is escaped from where it was written.
      emit(op.chain, command(p.cmds[0], frame, dot, nullptr, false));
      return;
    }
    Datum v = pipeline(p, frame, dot, true);
    if (p.decl.empty()) emit(op.chain, v);
  }

  bool truth(const Op& op, std::size_t frame, const Datum& dot) {
    if (op.second) {
      // Both operands read straight, without the command's argument list.
      Scratch scratch(temp_);
      const Datum args[2] = {operand(*op.operand, frame, dot), operand(*op.second, frame, dot)};
      return callBuiltin(op.compare, args).Truth();
    }
    Datum v;
    if (op.operand && direct(*op.operand, frame, dot, v)) return v.Truth();
    Scratch scratch(temp_);
    return pipeline(*op.node->pipe, frame, dot, true).Truth();
  }

  // The body runs with dot set to the value, which a computed text could
  // not outlive in text_.
  Flow with(const Op& op, const Instance& inst, std::uint32_t body, std::size_t frame, const Datum& dot) {
    Datum v;
    if (op.operand && direct(*op.operand, frame, dot, v) && !v.IsComputed()) {
      if (v.Truth()) return run(inst, body, op.elseAt, frame, v);
      return run(inst, op.elseAt, op.next, frame, dot);
    }
    Scratch scratch(temp_);
    v = pipeline(*op.node->pipe, frame, dot, true);
    if (v.Truth()) return run(inst, body, op.elseAt, frame, v);
    return run(inst, op.elseAt, op.next, frame, dot);
  }

  void print(const Op& op, const Datum& v) {
    if (op.escape && v.kind() == Kind::String) {
      op.escape(v.Str(), out_);
      return;
    }
    emit(op.chain, v);
  }

  // pathsegment of text written through its map; other values take the
  // function's own way, for its conversions and messages.
  void segment(const Op& op, std::size_t frame, const Datum& dot) {
    Scratch scratch(temp_);
    Datum v;
    if (!direct(*op.operand, frame, dot, v)) v = term(*op.operand, frame, dot);
    if (v.kind() == Kind::String) {
      op.map->Write(v.Str(), out_);
      return;
    }
    print(op, callBuiltin(Builtin::PathSegment, std::span<const Datum>(&v, 1), false));
  }

  // The date function over a layout read at parse time: the same checks
  // and messages as the function itself, without its pass over the layout.
  void date(const Op& op, std::size_t frame, const Datum& dot) {
    Scratch scratch(temp_);
    Datum v;
    if (!direct(*op.operand, frame, dot, v)) v = term(*op.operand, frame, dot);
    if (v.kind() != Kind::String) fault(std::string("date: the time must be RFC 3339 text, not ") + KindName(v.kind()));
    auto t = ReadDateTime(v.Str());
    if (!t) fault(std::move(t.error().message));
    const DateLayout& layout = *op.layout;
    if (op.plain) {
      out_.Commit(layout.Format(*t, out_.Room(layout.MaxSize())));
      return;
    }
    date_.resize(layout.MaxSize());
    const char* end = layout.Format(*t, date_.data());
    print(op, Datum::View(std::string_view(date_.data(), static_cast<std::size_t>(end - date_.data()))));
  }

  void call(const Instance& callee, const Datum& arg) {
    if (++depth_ > kMaxCallDepth)
      fault("templates call each other more than " + std::to_string(kMaxCallDepth) + " deep");
    const std::size_t frame = vars_.size();
    vars_.resize(frame + static_cast<std::size_t>(callee.tree->slots));
    vars_[frame] = arg;
    run(callee, 0, static_cast<std::uint32_t>(callee.program.ops.size()), frame, arg);
    vars_.resize(frame);
    --depth_;
  }

  // A variable keeps computed text in storage that lasts the whole
  // execution: its scope can outlive the action that made the text, and
  // other values may still view what it held before.
  void setVar(std::size_t at, const Datum& v) { vars_[at] = v.IsComputed() ? Datum::View(kept_.Keep(v.Str())) : v; }

  Flow iteration(const Op& op, const Instance& inst, std::uint32_t body, std::size_t frame, const Datum& key,
                 const Datum& elem) {
    const std::vector<int>& decl = op.node->pipe->decl;
    if (decl.size() == 1) {
      setVar(frame + static_cast<std::size_t>(decl[0]), elem);
    } else if (decl.size() == 2) {
      setVar(frame + static_cast<std::size_t>(decl[0]), key);
      setVar(frame + static_cast<std::size_t>(decl[1]), elem);
    }
    return run(inst, body, op.elseAt, frame, elem);
  }

  Flow range(const Op& op, const Instance& inst, std::uint32_t body, std::size_t frame, const Datum& dot) {
    Datum v = pipeline(*op.node->pipe, frame, dot, false);
    bool any = false;
    switch (v.kind()) {
      case Kind::Array: {
        if (v.IsRecord()) {
          for (std::size_t i = 0; i < v.Count(); ++i) {
            any = true;
            if (iteration(op, inst, body, frame, Datum::Int(static_cast<std::int64_t>(i)), Element(v, i)) ==
                Flow::Break)
              break;
          }
          break;
        }
        std::int64_t i = 0;
        for (const Value& e : v.Array()) {
          any = true;
          if (iteration(op, inst, body, frame, Datum::Int(i++), Datum::Ref(e)) == Flow::Break) break;
        }
        break;
      }
      case Kind::Object: {
        if (v.IsRecord()) {
          any = recordRange(op, inst, body, frame, v);
          break;
        }
        // Keys in order, so that output does not depend on how the data was
        // built. Nested ranges share one list, each using its own end of it.
        const std::size_t base = members_.size();
        for (const auto& kv : v.Object()) members_.push_back(&kv);
        std::sort(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(),
                  [](const auto* a, const auto* b) { return a->key() < b->key(); });
        const std::size_t end = members_.size();
        for (std::size_t k = base; k < end; ++k) {
          any = true;
          const boost::json::key_value_pair* kv = members_[k];
          if (iteration(op, inst, body, frame, Datum::View(kv->key()), Datum::Ref(kv->value())) == Flow::Break) break;
        }
        members_.resize(base);
        break;
      }
      case Kind::Int:
      case Kind::Uint: {
        const std::uint64_t count =
            v.kind() == Kind::Int ? (v.IntValue() < 0 ? 0 : static_cast<std::uint64_t>(v.IntValue())) : v.UintValue();
        for (std::uint64_t i = 0; i < count; ++i) {
          any = true;
          Datum d = Datum::Int(static_cast<std::int64_t>(i));
          if (iteration(op, inst, body, frame, d, d) == Flow::Break) break;
        }
        break;
      }
      case Kind::Null: break;
      default: fault(std::string("range cannot iterate over a ") + KindName(v.kind()));
    }
    if (!any) return run(inst, op.elseAt, op.next, frame, dot);
    return Flow::Normal;
  }

  // A record's members in name order, like a map's keys.
  bool recordRange(const Op& op, const Instance& inst, std::uint32_t body, std::size_t frame, const Datum& record) {
    const auto& members = record.Type().members;
    std::vector<const Member*> sorted;
    for (const Member& m : members) sorted.push_back(&m);
    std::sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) { return a->name < b->name; });
    for (const Member* m : sorted) {
      Scratch scratch(temp_);
      if (iteration(op, inst, body, frame, Datum::View(m->name), read(*m, record)) == Flow::Break) break;
    }
    return !sorted.empty();
  }

  // A record's member, with text made on the spot kept until the action
  // that asked for it is done.
  Datum read(const Member& m, const Datum& record) {
    text_.clear();
    Datum v = m.read(record.Address(), text_);
    if (v.IsComputed()) v.Move(temp_.Keep(v.Str()).data());
    return v;
  }

  // Reads a readable operand: a variable or dot, and a field chain through
  // records or through JSON maps, without the layers a pipeline goes
  // through: no temporaries are kept, and computed text stays in text_, to
  // be used before the next read. False, with out meaning nothing, where
  // the chain meets anything else (nil, a member the map lacks, JSON inside
  // a record): the pipeline then gives that its meaning or its message.
  // The hot shapes, a variable or dot and one member of a record, are read
  // here; longer chains and JSON in chain().
  [[gnu::always_inline]] bool direct(const Term& t, std::size_t frame, const Datum& dot, Datum& out) {
    const Datum& base = t.kind == Term::Kind::Variable ? vars_[frame + static_cast<std::size_t>(t.slot)] : dot;
    if (t.fields.empty()) {
      out = base;
      return true;
    }
    if (t.fields.size() != 1 || !base.IsRecord() || base.kind() != Kind::Object) return chain(t, base, out);
    const Member& m = member(base, t.fields[0]);
    text_.clear();
    out = m.read(base.Address(), text_);
    return true;
  }

  bool chain(const Term& t, const Datum& base, Datum& out) {
    if (base.IsRecord()) {
      out = base;
      for (const Field& f : t.fields) {
        if (!out.IsRecord() || out.kind() != Kind::Object) return false;
        const Member& m = member(out, f);
        text_.clear();
        out = m.read(out.Address(), text_);
      }
      return true;
    }
    const Value* v = base.Ref();
    for (const Field& f : t.fields) {
      if (!v || !v->is_object()) return false;
      v = findMember(v->get_object(), f);
    }
    if (!v) return false;
    out = Datum::Ref(*v);
    return true;
  }

  // A function's argument: a member of a record is read straight, its
  // computed text kept until the action is done.
  Datum operand(const Term& t, std::size_t frame, const Datum& dot) {
    Datum v;
    if (!Readable(t) || !direct(t, frame, dot, v)) return term(t, frame, dot);
    if (v.IsComputed()) v.Move(temp_.Keep(v.Str()).data());
    return v;
  }

  Datum pipeline(const Pipeline& p, std::size_t frame, const Datum& dot, bool assign) {
    Datum v = command(p.cmds[0], frame, dot, nullptr);
    for (std::size_t i = 1; i < p.cmds.size(); ++i) v = command(p.cmds[i], frame, dot, &v);
    if (assign) {
      for (int slot : p.decl) setVar(frame + static_cast<std::size_t>(slot), v);
    }
    return v;
  }

  // Without keep, text a function makes is left in text_, for a caller
  // that uses it before anything else is evaluated.
  Datum command(const Command& c, std::size_t frame, const Datum& dot, const Datum* piped, bool keep = true) {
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
    if (argc <= kInlineArgs) {
      Datum argv[kInlineArgs];
      for (std::size_t i = 1; i < c.args.size(); ++i) argv[i - 1] = operand(c.args[i], frame, dot);
      if (piped) argv[argc - 1] = *piped;
      return callBuiltin(first.fn, std::span<const Datum>(argv, argc), keep);
    }
    // Longer argument lists share one stack, each call using its own end.
    const std::size_t base = args_.size();
    for (std::size_t i = 1; i < c.args.size(); ++i) {
      Datum a = term(c.args[i], frame, dot);
      args_.push_back(a);
    }
    if (piped) args_.push_back(*piped);
    Datum result = callBuiltin(first.fn, std::span<const Datum>(args_.data() + base, argc), keep);
    args_.resize(base);
    return result;
  }

  Datum callBuiltin(Builtin fn, std::span<const Datum> args, bool keep = true) {
    text_.clear();
    Datum result = CallBuiltin(fn, args, text_);
    return keep && result.IsComputed() ? Datum::Computed(temp_.Keep(result.Str())) : result;
  }

  // Follows the field chain from base. Over JSON data it walks the data
  // itself and makes one Datum at the end.
  Datum fields(const Datum& base, const std::vector<Field>& chain) {
    if (chain.empty()) return base;
    if (base.IsRecord()) return recordFields(base, chain);
    const Value* cur = base.Ref();
    if (!cur) {
      // A computed value or a literal has no members; nil has none either
      // but reads as nil.
      if (base.kind() == Kind::Null) return Datum();
      fault("cannot read member \"" + chain[0].name + "\" of a " + KindName(base.kind()));
    }
    for (const Field& f : chain) {
      if (cur->is_object()) {
        cur = findMember(cur->get_object(), f);
        if (!cur) fault("map has no member \"" + f.name + "\"");
      } else if (cur->is_null()) {
        return Datum();
      } else {
        fault("cannot read member \"" + f.name + "\" of a " + KindName(Datum::Ref(*cur).kind()));
      }
    }
    return Datum::Ref(*cur);
  }

  const Member& member(const Datum& record, const Field& f) {
    const auto& members = record.Type().members;
    const Member* last = f.member.load(std::memory_order_relaxed);
    // std::less: the kept member may lie in another type's members.
    if (!std::less<const Member*>{}(last, members.data()) &&
        std::less<const Member*>{}(last, members.data() + members.size())) {
      return *last;
    }
    std::uint32_t hint = f.hint.load(std::memory_order_relaxed);
    const Member* m = record.Type().Find(f.name, hint);
    if (!m) fault("map has no member \"" + f.name + "\"");
    f.hint.store(hint, std::memory_order_relaxed);
    f.member.store(m, std::memory_order_relaxed);
    return *m;
  }

  Datum recordFields(const Datum& base, const std::vector<Field>& chain) {
    // Most chains are one member long ($h.Name): read it straight into the
    // result.
    if (chain.size() == 1 && base.kind() == Kind::Object) return read(member(base, chain[0]), base);
    Datum cur = base;
    for (const Field& f : chain) {
      if (cur.kind() == Kind::Object && cur.IsRecord()) {
        cur = read(member(cur, f), cur);
      } else if (cur.kind() == Kind::Null) {
        return Datum();
      } else {
        // A record's member is never JSON data: what is not a record here
        // has no members.
        fault("cannot read member \"" + f.name + "\" of a " + KindName(cur.kind()));
      }
    }
    return cur;
  }

  Datum term(const Term& t, std::size_t frame, const Datum& dot) {
    switch (t.kind) {
      case Term::Kind::Dot:
      case Term::Kind::Field: return fields(dot, t.fields);
      case Term::Kind::Variable: return fields(vars_[frame + static_cast<std::size_t>(t.slot)], t.fields);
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
        return callBuiltin(t.fn, {});
      case Term::Kind::Pipe: return fields(pipeline(*t.pipe, frame, dot, false), t.fields);
    }
    return Datum();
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
    // Most actions print text through one escaper.
    if (chain.size == 1 && v.kind() == Kind::String && chain.steps[0] != Esc::JsValue) {
      EscapeText(chain.steps[0], v.Str(), out_);
      return;
    }
    if (chain.size == 0 || chain.steps[0] == Esc::Comment) return;
    std::string_view cur;
    std::uint8_t i = 0;
    if (chain.steps[0] == Esc::JsValue) {
      // A script takes a record as the JSON it stands for.
      const Value whole = v.IsRecord() ? ToJson(v) : Value();
      const Datum js = v.IsRecord() ? Datum::Ref(whole) : v;
      if (chain.size == 1) {
        EscapeJsValue(js, out_);
        return;
      }
      a_.clear();
      EscapeJsValue(js, a_);
      cur = a_;
      i = 1;
    } else {
      cur = plain(v);
    }
    // Each step leaves its input alone where it changes nothing, and else
    // writes to whichever spare buffer the input is not in.
    for (; i + 1 < chain.size; ++i) {
      std::string& spare = cur.data() == a_.data() ? b_ : a_;
      cur = EscapeStep(chain.steps[i], cur, spare);
    }
    EscapeText(chain.steps[i], cur, out_);
  }

  OutBuffer out_;
  std::string conv_, a_, b_, text_, date_;
  std::vector<Datum> vars_;
  std::vector<Datum> args_;
  std::vector<const boost::json::key_value_pair*> members_;
  TextArena temp_;  // what functions compute, until their action is done
  TextArena kept_;  // computed text that variables hold
  int depth_ = 0;
};

}  // namespace

Result<void> Run(const Instance& entry, const Datum& data, Sink& sink) {
  Executor ex(sink);
  try {
    ex.Start(entry, data);
  } catch (const LocatedFault& f) {
    ex.Flush();
    return Fail(f.message);
  } catch (const ReaderGone&) {
    return {};  // nobody to tell
  }
  ex.Flush();
  return {};
}

}  // namespace platform::tmpl
