// The data the site's index view is executed with, built the way the page
// list view model builds it, for benchmarks of the real templates.
#pragma once

#include <boost/json/value.hpp>

namespace tmplbench {

// The index page over `headers` page headers: the same member names and
// kinds as the view model, names with accents, quotes, angle brackets and
// emoji, most pages with a primary tag and a category record.
boost::json::value SiteIndexData(int headers);

}  // namespace tmplbench
