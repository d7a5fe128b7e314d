// tmpl_site_data [HEADERS]: prints the index page's data as JSON (2,000
// headers unless told), for running the site's templates through tmplrender.
#include <cstdio>
#include <cstdlib>

#include <boost/json/serialize.hpp>

#include "site_data.h"

int main(int argc, char** argv) {
  const int headers = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (argc > 2 || headers < 0) {
    std::fputs("usage: tmpl_site_data [HEADERS]\n", stderr);
    return 2;
  }
  std::puts(boost::json::serialize(tmplbench::SiteIndexData(headers)).c_str());
  return 0;
}
