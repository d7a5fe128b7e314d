// A template set: the templates of several files parsed into one namespace
// and escaped for HTML, ready to execute from many threads at once.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/tmpl/datum.h"
#include "platform/tmpl/sink.h"
#include "platform/tmpl/value.h"

namespace platform::tmpl {

struct Source {
  std::string path;  // names the file's top-level template by its last element
  std::string text;
};

struct Instance;
struct Tree;

class Set {
 public:
  // Parses the files in order and escapes every template as an entry point.
  // A later file's definition replaces an earlier one unless its body is
  // empty; two non-empty definitions of one name in one file are an error.
  // Parse errors name the file and line. Escaping errors do not fail the
  // set: they belong to the templates they concern and are returned by
  // Execute of those templates.
  static Result<std::shared_ptr<const Set>> Parse(std::string_view setName, std::span<const Source> files);

  // Streams the named template's output to out. On an execution error the
  // output so far stays written and the message names file, line and
  // template. Safe to call concurrently on one set.
  Result<void> Execute(std::string_view templateName, const Value& data, Sink& out) const;
  // The same over a record of the caller's own (Datum::Record), or any
  // datum that outlives the call.
  Result<void> Execute(std::string_view templateName, const Datum& data, Sink& out) const;

  const std::string& Name() const { return name_; }
  bool Has(std::string_view templateName) const { return entries_.find(templateName) != entries_.end(); }
  std::vector<std::string> Names() const;

  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;
  ~Set();

 private:
  Set();

  std::string name_;
  std::map<std::string, std::unique_ptr<Tree>, std::less<>> trees_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::map<std::string, const Instance*, std::less<>> entries_;
};

inline Result<std::shared_ptr<const Set>> Parse(std::string_view setName, std::span<const Source> files) {
  return Set::Parse(setName, files);
}

}  // namespace platform::tmpl
