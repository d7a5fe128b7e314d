#include "platform/tmpl/program.h"

#include <limits>

#include "platform/tmpl/escape.h"

namespace platform::tmpl {
namespace {

// The operand of a pipeline that is one operand and nothing else
// ($h.Name, .Key, $x): most actions and conditions of a page. Null for any
// other pipeline.
const Term* loneOperand(const Pipeline& p) {
  if (p.cmds.size() != 1 || !p.decl.empty() || p.cmds[0].args.size() != 1) return nullptr;
  const Term& t = p.cmds[0].args[0];
  return Readable(t) ? &t : nullptr;
}

// Room a formatted date may take in the output buffer when written there
// directly; longer layouts go through the chain's buffers.
constexpr std::size_t kMaxDirectDate = 256;

class Lowering {
 public:
  Lowering(const Instance& inst, Program& p) : inst_(inst), p_(p) {}

  void List(const NodeList& nodes) {
    // The index of the last op this list wrote when it is text, so that
    // text runs split by comments or trimmed actions are written at once.
    std::size_t text = kNone;
    for (const auto& n : nodes) {
      if (n->kind != Node::Kind::Text) {
        if (text != kNone && text + 1 == p_.ops.size()) {
          // The text goes first in the node's op instead: one op less to
          // dispatch.
          pending_ = p_.ops[text].text;
          p_.ops.pop_back();
        }
        node(*n);
        text = kNone;
        continue;
      }
      const std::string_view t = inst_.texts[static_cast<std::size_t>(n->id)];
      if (t.empty()) continue;
      if (text != kNone && text + 1 == p_.ops.size()) {
        Op& prev = p_.ops[text];
        p_.texts.push_back(std::string(prev.text) + std::string(t));
        prev.text = p_.texts.back();
        continue;
      }
      text = push(Op::Kind::Text, *n);
      p_.ops[text].text = t;
    }
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  std::size_t push(Op::Kind kind, const Node& n) {
    Op op;
    op.kind = kind;
    op.node = &n;
    op.text = pending_;
    pending_ = {};
    op.next = static_cast<std::uint32_t>(p_.ops.size() + 1);
    p_.ops.push_back(op);
    return p_.ops.size() - 1;
  }

  void node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Text: break;  // in List
      case Node::Kind::Action: action(n); break;
      case Node::Kind::If: construct(Op::Kind::If, n); break;
      case Node::Kind::With: construct(Op::Kind::With, n); break;
      case Node::Kind::Range: construct(Op::Kind::Range, n); break;
      case Node::Kind::Template:
        p_.ops[push(Op::Kind::Call, n)].callee = inst_.calls[static_cast<std::size_t>(n.id)];
        break;
      case Node::Kind::Break: push(Op::Kind::Break, n); break;
      case Node::Kind::Continue: push(Op::Kind::Continue, n); break;
    }
  }

  void construct(Op::Kind kind, const Node& n) {
    const std::size_t at = push(kind, n);
    if (kind != Op::Kind::Range) p_.ops[at].operand = loneOperand(*n.pipe);
    if (kind == Op::Kind::If) comparison(p_.ops[at], *n.pipe);
    List(n.body);
    // An if runs its branch in place rather than as a list of its own.
    if (kind == Op::Kind::If && !n.elseBody.empty()) {
      const std::size_t jump = push(Op::Kind::Jump, n);
      List(n.elseBody);
      p_.ops[jump].next = static_cast<std::uint32_t>(p_.ops.size());
      p_.ops[at].elseAt = static_cast<std::uint32_t>(jump + 1);
      p_.ops[at].next = p_.ops[jump].next;
      return;
    }
    p_.ops[at].elseAt = static_cast<std::uint32_t>(p_.ops.size());
    List(n.elseBody);
    p_.ops[at].next = static_cast<std::uint32_t>(p_.ops.size());
  }

  void action(const Node& n) {
    const std::size_t at = push(Op::Kind::Action, n);
    Op& op = p_.ops[at];
    op.chain = inst_.chains[static_cast<std::size_t>(n.id)];
    if (op.chain.size == 1) op.escape = TextEscaperOf(op.chain.steps[0]);
    if (const Term* t = loneOperand(*n.pipe)) {
      op.kind = Op::Kind::Print;
      op.operand = t;
      return;
    }
    if (!date(op, *n.pipe)) segment(op, *n.pipe);
  }

  // if eq A B and the other comparisons, with A and B one operand each.
  static void comparison(Op& op, const Pipeline& p) {
    if (!p.decl.empty() || p.cmds.size() != 1 || p.cmds[0].args.size() != 3) return;
    const Term& fn = p.cmds[0].args[0];
    if (fn.kind != Term::Kind::Function || !Readable(p.cmds[0].args[1]) || !Readable(p.cmds[0].args[2])) return;
    switch (fn.fn) {
      case Builtin::Eq:
      case Builtin::Ne:
      case Builtin::Lt:
      case Builtin::Le:
      case Builtin::Gt:
      case Builtin::Ge: break;
      default: return;
    }
    op.operand = &p.cmds[0].args[1];
    op.second = &p.cmds[0].args[2];
    op.compare = fn.fn;
  }

  // pathsegment X, with X one operand, under a chain that folds into it.
  void segment(Op& op, const Pipeline& p) {
    if (!p.decl.empty() || p.cmds.size() != 1 || p.cmds[0].args.size() != 2) return;
    const Term& fn = p.cmds[0].args[0];
    const Term& arg = p.cmds[0].args[1];
    if (fn.kind != Term::Kind::Function || fn.fn != Builtin::PathSegment || !Readable(arg)) return;
    auto map = ByteMap::PathSegment(op.chain);
    if (!map) return;
    p_.maps.push_back(*map);
    op.kind = Op::Kind::Segment;
    op.operand = &arg;
    op.map = &p_.maps.back();
  }

  // date "layout" X and X | date "layout", with X one operand: the layout
  // is read now. A layout that does not read is left to fail where it
  // always did, when the action runs.
  bool date(Op& op, const Pipeline& p) {
    if (!p.decl.empty()) return false;
    const Term* time = nullptr;
    const Command* call = nullptr;
    if (p.cmds.size() == 1 && p.cmds[0].args.size() == 3) {
      call = &p.cmds[0];
      time = &call->args[2];
    } else if (p.cmds.size() == 2 && p.cmds[0].args.size() == 1 && p.cmds[1].args.size() == 2) {
      call = &p.cmds[1];
      time = &p.cmds[0].args[0];
    } else {
      return false;
    }
    const Term& fn = call->args[0];
    const Term& layout = call->args[1];
    if (fn.kind != Term::Kind::Function || fn.fn != Builtin::Date || layout.kind != Term::Kind::String ||
        !Readable(*time)) {
      return false;
    }
    auto read = DateLayout::Read(layout.text);
    if (!read) return false;
    p_.layouts.push_back(std::move(*read));
    op.kind = Op::Kind::Date;
    op.operand = time;
    op.layout = &p_.layouts.back();
    // What the directives write (digits, names, spaces, "+-:%") is plain
    // HTML text; the layout's own text may not be.
    op.plain = op.chain.size == 1 && op.chain.steps[0] == Esc::Html && op.layout->MaxSize() <= kMaxDirectDate;
    std::string scratch;
    for (std::string_view literal : op.layout->Literals()) {
      if (op.plain && EscapeStep(Esc::Html, literal, scratch) != literal) op.plain = false;
    }
    return true;
  }

  const Instance& inst_;
  Program& p_;
  std::string_view pending_;  // text for the next op pushed to write first
};

}  // namespace

Program Lower(const Instance& inst) {
  Program p;
  Lowering(inst, p).List(inst.tree->root);
  return p;
}

}  // namespace platform::tmpl
