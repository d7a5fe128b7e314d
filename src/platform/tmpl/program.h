// The flat form an escaped template executes: its nodes lowered once into a
// sequence of ops, with the escaper of every print, the literal text after
// comment removal and the callee of every call resolved, so that running a
// template is a loop over the ops rather than a walk of the tree.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tmpl/byte_map.h"
#include "platform/tmpl/context.h"
#include "platform/tmpl/date.h"
#include "platform/tmpl/escapers.h"
#include "platform/tmpl/tree.h"

namespace platform::tmpl {

struct Instance;  // below: a template escaped for one start context

struct Op {
  enum class Kind : std::uint8_t {
    Text,     // writes text
    Print,    // prints the lone operand through the chain
    Date,     // prints date with a literal layout over the operand
    Segment,  // prints pathsegment of the operand
    Action,   // any other action: its pipeline evaluated, printed unless it assigns
    If,       // goes on in the body or at elseAt
    Jump,     // ends an if's body that has an else: goes on at next
    With,
    Range,
    Call,
    Break,
    Continue,
  };
  Kind kind = Kind::Text;
  // Print, Date, Segment, Action: the escapers; escape is the chain's one
  // step over text when it has just one, else null.
  Chain chain;
  TextEscaper escape = nullptr;
  // Date: the formatted time needs no escaping and goes straight out.
  bool plain = false;
  // Where the next op is. If, With, Range: the body's ops run from here + 1
  // to elseAt, the else ops from elseAt to next (an if's body then ends in
  // a Jump to next).
  std::uint32_t elseAt = 0;
  std::uint32_t next = 0;
  // Written before the op does its work: all a Text op does, and for the
  // others the text that came before their node.
  std::string_view text;
  // The node lowered: its pipeline, and its line and source for messages.
  const Node* node = nullptr;
  // Print, Date, Segment, and If and With over one operand: that operand (a
  // dot, a variable or a field chain of either).
  const Term* operand = nullptr;
  // If over a comparison of two operands (eq, ne, lt, le, gt, ge): the
  // function, with operand and second as its arguments.
  const Term* second = nullptr;
  Builtin compare = Builtin::Eq;
  const DateLayout* layout = nullptr;  // Date
  const ByteMap* map = nullptr;        // Segment: pathsegment and the chain in one
  const Instance* callee = nullptr;    // Call; null where escaping never reached it
};

struct Program {
  std::vector<Op> ops;
  std::deque<std::string> texts;  // text runs joined from several nodes
  std::deque<DateLayout> layouts;
  std::deque<ByteMap> maps;
};

// A template escaped for one start context. Tables are indexed by node id.
struct Instance {
  const Tree* tree = nullptr;
  Context start;
  Context end;
  std::vector<Chain> chains;            // Action nodes
  std::vector<const Instance*> calls;   // Template nodes
  std::vector<std::string_view> texts;  // Text nodes, comments removed
  std::deque<std::string> ownedTexts;
  std::string error;  // empty when the instance is sound
  Program program;    // what runs: the tables above, lowered once escaping is done
};

// The escaped instance in flat form. Instances that failed to escape are
// never run and get no program.
Program Lower(const Instance& inst);

}  // namespace platform::tmpl
