// The parsed form of a template: text and actions in a tree, with variables
// resolved to frame slots and functions resolved to builtins at parse time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tmpl/builtins.h"

namespace platform::tmpl {

struct Pipeline;
struct Member;

// A member name in a field chain. Objects the data builds alike keep their
// members in one order, so the position where the name was found last is
// tried first; any position is only a guess, checked against the key, so
// executions on several threads may overwrite it freely.
// Over records, the member found last is kept instead: it answers for a
// record whose type's members hold it, without comparing names.
struct Field {
  explicit Field(std::string n) : name(std::move(n)) {}
  Field(Field&& o) noexcept
      : name(std::move(o.name)),
        hint(o.hint.load(std::memory_order_relaxed)),
        member(o.member.load(std::memory_order_relaxed)) {}

  std::string name;
  mutable std::atomic<std::uint32_t> hint{0};
  mutable std::atomic<const Member*> member{nullptr};
};

// One operand of a command, with the field chain that follows it
// (.A.B, $x.A, (pipeline).A).
struct Term {
  enum class Kind : std::uint8_t { Dot, Field, Variable, Nil, Bool, Int, Uint, Double, String, Function, Pipe };
  Kind kind = Kind::Dot;
  std::vector<Field> fields;
  int slot = -1;     // Variable
  std::string text;  // String value, Function or Variable name
  bool boolean = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  Builtin fn = Builtin::And;       // Function
  std::unique_ptr<Pipeline> pipe;  // Pipe
};

// Operands that name data: dot, a variable, and fields of either.
inline bool Readable(const Term& t) {
  return t.kind == Term::Kind::Dot || t.kind == Term::Kind::Field || t.kind == Term::Kind::Variable;
}

struct Command {
  std::vector<Term> args;
};

struct Pipeline {
  std::vector<int> decl;  // slots declared (:=) or assigned (=)
  bool declares = false;
  std::vector<Command> cmds;
};

struct Node {
  enum class Kind : std::uint8_t { Text, Action, If, With, Range, Template, Break, Continue };
  Kind kind = Kind::Text;
  int line = 0;
  int id = -1;       // index into an escaped instance's tables (Text, Action, Template)
  std::string text;  // Text: the bytes; others: the action's source, for messages
  std::string name;  // Template: the called template
  std::unique_ptr<Pipeline> pipe;
  std::vector<std::unique_ptr<Node>> body;
  std::vector<std::unique_ptr<Node>> elseBody;
};

using NodeList = std::vector<std::unique_ptr<Node>>;

struct Tree {
  std::string name;
  std::shared_ptr<const std::string> file;
  int line = 1;
  NodeList root;
  int slots = 1;  // slot 0 holds $
  int ids = 0;
  bool empty = true;  // only white space: never replaces a definition
};

}  // namespace platform::tmpl
