// The whole route table as main.cc mounts it, UI folder included.
#include <gtest/gtest.h>

#include "controllers/site_fixture.h"

namespace {

using testing_support::SiteTest;

class Site : public SiteTest {};

TEST_F(Site, EveryRowOfTheTableTakesItsRequests) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* index;  // "" when no route matched
    const char* routePath;
  };
  for (const Case& c : {
           Case{"GET", "/user/login", 200, "0", "/user/login"},
           Case{"GET", "/USER/LOGIN", 200, "0", "/USER/LOGIN"},
           Case{"GET", "/user/logout", 302, "1", "/user/logout"},
           Case{"GET", "/", 200, "2", "/"},
           Case{"GET", "/ooc/", 200, "4", "/ooc/"},
           Case{"GET", "/stories/", 200, "10", "/stories/"},
           Case{"GET", "/ui/site.css", 200, "11", "/ui/"},
           Case{"GET", "/UI/icons/story.svg", 200, "11", "/UI/"},
           Case{"GET", "/ui/../CMakeLists.txt", 403, "11", "/ui/"},
           Case{"GET", "/ui/missing.png", 404, "11", "/ui/"},
           Case{"GET", "/nothing/here/", 404, "3", "/"},
       }) {
    auto a = Serve(c.method, c.target);
    EXPECT_EQ(a.status, c.status) << c.target << ": " << a.body;
    EXPECT_EQ(a.headers.Get("X-Route-Index"), c.index) << c.target;
    EXPECT_EQ(a.headers.Get("X-Route-Path"), c.routePath) << c.target;
    // What a public site sends with every answer, whichever route gave it.
    EXPECT_EQ(a.headers.Get("X-Content-Type-Options"), "nosniff") << c.target;
    EXPECT_EQ(a.headers.Get("Referrer-Policy"), "same-origin") << c.target;
    std::string_view csp = a.headers.Get("Content-Security-Policy");
    for (const char* directive : {"frame-ancestors 'none'", "object-src 'none'", "base-uri 'none'", "script-src 'self'",
                                  "style-src 'self'", "connect-src 'self'"})
      EXPECT_NE(csp.find(directive), std::string_view::npos) << c.target << ": " << csp;
  }
}

// A date beyond what a nanosecond clock holds (years 1677 to 2262) still
// lies after, or before, every file.
TEST_F(Site, UIFilesCompareWithDatesFarInTheFutureOrPast) {
  struct Case {
    const char* header;
    const char* date;
    int status;
  };
  for (const Case& c : {
           Case{"If-Modified-Since", "Fri, 31 Dec 9999 23:59:59 GMT", 304},
           Case{"If-Modified-Since", "Sat, 12 Apr 2262 00:00:00 GMT", 304},
           Case{"If-Modified-Since", "Mon, 01 Jan 0001 00:00:00 GMT", 200},
           Case{"If-Modified-Since", "Tue, 21 Sep 1677 00:00:00 GMT", 200},
           Case{"If-Unmodified-Since", "Fri, 31 Dec 9999 23:59:59 GMT", 200},
           Case{"If-Unmodified-Since", "Mon, 01 Jan 0001 00:00:00 GMT", 412},
           Case{"If-Unmodified-Since", "Sat Jan  1 00:00:00 1600", 412},
       }) {
    platform::http::Request r;
    r.method = "GET";
    ASSERT_TRUE(r.SetTarget("/ui/site.css"));
    r.header.Set(c.header, c.date);
    EXPECT_EQ(Serve(r).status, c.status) << c.header << ": " << c.date;
  }
}

}  // namespace
