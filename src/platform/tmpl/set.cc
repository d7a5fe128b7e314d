/*
 * Builds a set by parsing, escaping and lowering, then runs its templates by name. All files are
 * parsed before escaping starts, so a template can call one from a later file. Execute only reads
 * what Parse built.
 */
#include "platform/tmpl/set.h"

#include "platform/tmpl/escape.h"
#include "platform/tmpl/exec.h"
#include "platform/tmpl/parser.h"

namespace platform::tmpl {

Set::Set() = default;
Set::~Set() = default;

Result<std::shared_ptr<const Set>> Set::Parse(std::string_view setName, std::span<const Source> files) {
  std::shared_ptr<Set> set(new Set());
  set->name_ = std::string(setName);
  for (const Source& file : files) {
    auto trees = ParseFile(file.path, file.text);
    if (!trees) return std::unexpected(trees.error());
    for (auto& tree : *trees) {
      auto it = set->trees_.find(tree->name);
      if (it == set->trees_.end()) {
        std::string name = tree->name;
        set->trees_.emplace(std::move(name), std::move(tree));
      } else if (!tree->empty) {
        // This frees the earlier tree, so replacement has to be over before the escape pass and
        // the ops begin to point into trees.
        it->second = std::move(tree);
      }
    }
  }
  EscapePass pass(set->trees_);
  // Entries are bare pointers; the instances behind them are owned by instances_, filled next.
  for (const auto& [name, tree] : set->trees_) set->entries_.emplace(name, pass.Entry(*tree));
  set->instances_ = pass.TakeInstances();
  // Lowered once escaping is done: a template that calls itself has its
  // tables final only after its last attempt.
  for (auto& inst : set->instances_) {
    if (inst->error.empty()) inst->program = Lower(*inst);
  }
  return std::shared_ptr<const Set>(std::move(set));
}

Result<void> Set::Execute(std::string_view templateName, const Value& data, Sink& out) const {
  return Execute(templateName, Datum::Ref(data), out);
}

Result<void> Set::Execute(std::string_view templateName, const Datum& data, Sink& out) const {
  auto it = entries_.find(templateName);
  if (it == entries_.end()) {
    return Fail("template \"" + std::string(templateName) + "\" is not defined in the set \"" + name_ + "\"");
  }
  // An escaping error is reported before anything is written; such an instance was not lowered and
  // has no program to run.
  if (!it->second->error.empty()) return Fail(it->second->error);
  return Run(*it->second, data, out);
}

std::vector<std::string> Set::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

}  // namespace platform::tmpl
