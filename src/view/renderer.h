// Named page views rendered from template files under view/templates. Every
// render reads the view's files again, so an edited file shows on the next
// request; a set is parsed again only when the files' bytes changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/error.h"
#include "platform/http/response_writer.h"
#include "platform/tmpl/datum.h"
#include "platform/tmpl/set.h"

namespace view {

// Sets the template root from the working directory and registers the
// site's views. A missing or broken file ends the process.
void Init();

// Only during start-up: the view's own file, the base file, then fragments.
void Register(const std::string& name, const std::string& base, const std::vector<std::string>& fragments = {});

// Executes the template "base" of the view into the response with the given
// status. Failures before any output answer 500; later ones are logged.
void Render(platform::http::ResponseWriter& w, std::string_view name, int status, const boost::json::value& model);
// The same over a view model that the templates read in place (a record).
void Render(platform::http::ResponseWriter& w, std::string_view name, int status, const platform::tmpl::Datum& model);

// The parts of Render, for renders kept for later requests (KeptPages).
// The view's set as its files are now; failing, the message of the 500.
platform::Result<std::shared_ptr<const platform::tmpl::Set>> CurrentSet(std::string_view name);
// Executes the set's template "base" into the sink; failures are logged.
// True when the whole page was written.
bool Execute(const platform::tmpl::Set& set, const platform::tmpl::Datum& model, platform::tmpl::Sink& out);

}  // namespace view
