// Parses template files and executes one of them, for the engine's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "platform/tmpl/set.h"

namespace platform::tmpl::testing {

struct Rendered {
  std::string output;
  std::string error;  // empty on success
};

inline Rendered Render(const std::vector<Source>& files, const std::string& name, const std::string& json) {
  Rendered r;
  auto set = Parse("test", files);
  if (!set) {
    r.error = set.error().message;
    return r;
  }
  StringSink sink;
  auto done = (*set)->Execute(name, boost::json::parse(json.empty() ? "null" : json), sink);
  r.output = sink.Take();
  if (!done) r.error = done.error().message;
  return r;
}

// One file named "t.tmpl", executed as its own top-level template.
inline Rendered Render(const std::string& text, const std::string& json) {
  return Render({Source{"t.tmpl", text}}, "t.tmpl", json);
}

// A table row: a template, its data and the exact output wanted.
struct OutputCase {
  const char* name;
  const char* tmpl;
  const char* data;
  const char* want;
};

// Names a parameterized test after its table row.
template <class Row>
std::string CaseName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

}  // namespace platform::tmpl::testing
