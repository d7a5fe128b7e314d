#include "platform/path/path.h"

#include <gtest/gtest.h>

namespace {

TEST(Path, CleanAndJoin) {
  struct {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"static", "css/site.css", "static/css/site.css"},
      {"static", "/css//site.css", "static/css/site.css"},
      {"/srv/app", "../talewell.json", "/srv/talewell.json"},
      {"", ".config/velmor/talewell.json", ".config/velmor/talewell.json"},
      {"/srv/app", "./view/templates/", "/srv/app/view/templates"},
      {"static", "", "static"},
      {"/", "../../etc", "/etc"},
      {"a/b", "../../..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::path::Join(c.a, c.b), c.joined) << c.a << " + " << c.b;
  EXPECT_EQ(platform::path::Clean(""), ".");
}

}  // namespace
