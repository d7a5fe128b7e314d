// Which host[:port] values and address settings pass, and which do not.
#include <gtest/gtest.h>

#include <string>

#include "server/config/addresses.h"

namespace {

TEST(Addresses, HostPortIsANameOrAddressAndAnOptionalPort) {
  for (const char* good : {"archive.example.org", "localhost", "127.0.0.1:8080", "a-b.c:1", "[::1]", "[::1]:443",
                           "x:65535", "EXAMPLE.org"})
    EXPECT_TRUE(config::WellFormedHostPort(good)) << good;
  for (const char* bad :
       {"",          ":80",   "a..b", ".a",  "a.",   "a:",      "a:65536", "a:123456", "a:8o",        "user@host",
        "host/path", "ho st", "a\"b", "<x>", "[::1", "[zz::1]", "[::1]x",  "a:80:80",  "h\xC3\xA4st", "a\r\nb"})
    EXPECT_FALSE(config::WellFormedHostPort(bad)) << bad;
}

TEST(Addresses, SiteURLIsHTTPOrHTTPSWithAHostAndAPath) {
  for (const char* good :
       {"", "https://archive.example.org", "http://127.0.0.1:8080", "https://x.org/archive/", "https://[::1]:8443"})
    EXPECT_TRUE(config::CheckSiteURL(good)) << good;
  for (const char* bad :
       {"archive.example.org", "ftp://x.org", "https://", "https://x.org?a=1", "https://x.org/#top",
        "https://user@x.org", "https://x.org/a b", "//x.org", "https://x.org:99999", "https://x.org/{id}"}) {
    auto checked = config::CheckSiteURL(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_NE(checked.error().message.find("server.url"), std::string::npos);
  }
}

TEST(Addresses, PageURLNeedsTheIdSlot) {
  EXPECT_TRUE(config::CheckPageURL(""));
  EXPECT_TRUE(config::CheckPageURL("https://wiki.example.org/wiki/{id}"));
  EXPECT_TRUE(config::CheckPageURL("/read?page={id}&x=1"));
  auto checked = config::CheckPageURL("https://wiki.example.org/wiki/");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "view.pageURL \"https://wiki.example.org/wiki/\" has no {id} for the page's id");
}

}  // namespace
