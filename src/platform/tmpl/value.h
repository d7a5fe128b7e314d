// The data a template is executed with: a JSON-shaped value tree whose map
// members are reached by name.
#pragma once

#include <boost/json/value.hpp>

namespace platform::tmpl {

using Value = boost::json::value;

}  // namespace platform::tmpl
