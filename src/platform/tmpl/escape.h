// The escaping pass: walks each template from the context it is entered in,
// decides the escaper chain of every action, and rejects templates whose
// context cannot be known. Its result is what the executor runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tmpl/context.h"
#include "platform/tmpl/escapers.h"
#include "platform/tmpl/program.h"
#include "platform/tmpl/tree.h"

namespace platform::tmpl {

using TreeMap = std::map<std::string, std::unique_ptr<Tree>, std::less<>>;

class EscapePass {
 public:
  explicit EscapePass(const TreeMap& trees) : trees_(trees) {}

  // The template escaped as an entry point: starting and ending in HTML
  // text. Never null; a failed one carries its error.
  const Instance* Entry(const Tree& tree);

  std::vector<std::unique_ptr<Instance>> TakeInstances() { return std::move(store_); }

 private:
  struct Memo {
    Instance* inst;
    bool inProgress;
    bool assumed;  // a recursive call used the guess that end == start
  };

  Instance* instance(const Tree& tree, const Context& start);
  Context list(Context c, const NodeList& nodes, Instance& inst, bool commit);
  Context node(Context c, const Node& n, Instance& inst, bool commit);
  Context action(Context c, const Node& n, Instance& inst, bool commit);
  Context branch(Context c, const Node& n, Instance& inst, bool commit);
  Context range(Context c, const Node& n, Instance& inst, bool commit);
  Context call(Context c, const Node& n, Instance& inst, bool commit);
  Context fail(const Instance& inst, const Node& n, std::string message);
  Context joinOrFail(Context a, Context b, const Instance& inst, const Node& n, std::string_view what);

  const TreeMap& trees_;
  std::vector<std::unique_ptr<Instance>> store_;
  std::map<std::pair<const Tree*, Context>, Memo> memo_;
  std::vector<std::vector<Context>> loopExits_;
  std::string error_;  // the first failure of the current walk
  int depth_ = 0;
};

}  // namespace platform::tmpl
