#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <functional>

#include "router/auth/session.h"
#include "router/fake_authenticator.h"
#include "viewmodel/pagelist.h"
#include "viewmodel/userlogin.h"

namespace {

auto method = std::make_shared<testing_support::FakeAuthenticator>("wiki", std::set<std::string>{});

TEST(ViewModel, VisitorGetsEmptyUserAndTheTitleLine) {
  viewmodel::PageList page;
  testing::internal::CaptureStderr();
  page.Setup(nullptr, "Velmor");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no log line without a user";
  EXPECT_EQ(page.Base.ViewTitle, "Index - Velmor");
  EXPECT_FALSE(page.Base.User.LoggedIn);

  viewmodel::UserLogin login;
  login.Setup(nullptr, "");
  EXPECT_EQ(login.Base.ViewTitle, "Login - ") << "the separator stays";
}

TEST(ViewModel, MemberShowsNameAndRoleAndIsLoggedWithoutSecrets) {
  auth::SessionStore store;
  auto user = auth::NewUser(method, "alice", "member", auth::UserData{{"role", "archivist"}});
  auto session = store.OpenSession(user);
  viewmodel::PageList page;
  testing::internal::CaptureStderr();
  page.Setup(&user, "Velmor");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(page.Base.User.Name, "alice");
  EXPECT_EQ(page.Base.User.Role, "archivist");
  EXPECT_TRUE(page.Base.User.LoggedIn);
  EXPECT_NE(log.find("&{ID:alice Level:member Data:map[role:archivist] Session:0x"), std::string::npos) << log;
  EXPECT_NE(log.find("loggedOut:false}"), std::string::npos) << log;
  EXPECT_EQ(log.find(session->ID), std::string::npos) << "never the session identifier";

  auto noRole = auth::NewUser(method, "bob", "member", std::nullopt);
  viewmodel::UserLogin login;
  testing::internal::CaptureStderr();
  login.Setup(&noRole, "Velmor");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(login.Base.User.Role, "");
  EXPECT_TRUE(login.Base.User.LoggedIn);
}

TEST(ViewModel, ValuesReachEveryFieldByName) {
  viewmodel::PageList page;
  model::Header h;
  h.ID = "p1";
  h.Name = "Dark";
  h.Category = "Story";
  h.PrimaryTag = model::Tag{"t1", "Location", "Old Town Hall"};
  page.Headers = {h, model::Header{}};
  page.Categories = model::PageCategories;
  page.ActiveCategory = model::PageCategories.back();
  page.Setup(nullptr, "V");
  auto v = page.ToValue().as_object();
  EXPECT_EQ(v.at("ViewTitle"), "Index - V");
  EXPECT_EQ(v.at("Base").at("ViewTitle"), "Index - V");
  EXPECT_EQ(v.at("SiteTitle"), "V");
  EXPECT_EQ(v.at("Base").at("SiteTitle"), "V");
  EXPECT_EQ(v.at("User").at("LoggedIn"), false);
  EXPECT_EQ(v.at("ActiveCategory").at("URLRoot"), "stories");
  EXPECT_EQ(v.at("Categories").as_array().size(), 7u);
  const auto& first = v.at("Headers").as_array()[0];
  EXPECT_EQ(first.at("PrimaryTag").at("Hook"), "Old_Town_Hall");
  EXPECT_TRUE(v.at("Headers").as_array()[1].at("PrimaryTag").is_null());
  EXPECT_EQ(v.at("ActiveTag").at("Name"), "");
  EXPECT_TRUE(v.at("FavoriteTags").as_array().empty());

  viewmodel::UserLogin login;
  login.Error = "Login failed x";
  login.UserName = "al";
  auto l = login.ToValue().as_object();
  EXPECT_EQ(l.at("Error"), "Login failed x");
  EXPECT_EQ(l.at("UserName"), "al");
  EXPECT_EQ(l.at("Password"), "");
}

// Kept pages are found by equal models, so any difference in what a page
// shows must make two page lists unequal, and equal rows read twice must not.
TEST(ViewModel, PageListsAreEqualExactlyWhenEverythingShownIs) {
  model::Header h;
  h.ID = "p1";
  h.Name = "Dark";
  h.Category = "Story";
  h.PublishDate = model::Time(std::chrono::seconds(1489084200));
  h.PublishText.Keep(h.PublishDate);
  h.PrimaryTag = model::Tag{"t1", "Location", "Old Town Hall"};
  viewmodel::PageList base;
  base.Headers = {h, model::Header{}};
  base.Categories = model::PageCategories;
  base.FeedURL = "/feeds/all.atom";
  base.Setup(nullptr, "V");

  viewmodel::PageList rereadRows = base;
  rereadRows.Headers = {h, model::Header{}};
  EXPECT_FALSE(rereadRows.Headers.SameRun(base.Headers));
  EXPECT_EQ(rereadRows, base) << "the same rows from another run";

  using Change = std::function<void(viewmodel::PageList&, model::Header&)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"a header's name", [](auto&, auto& x) { x.Name = "Dark "; }},
      {"a header's date", [](auto&, auto& x) { x.PublishDate += std::chrono::seconds(1); }},
      {"a date's kept text", [](auto&, auto& x) { x.PublishText = {}; }},
      {"the primary tag's name", [](auto&, auto& x) { x.PrimaryTag->Name = "New Town Hall"; }},
      {"no primary tag", [](auto&, auto& x) { x.PrimaryTag.reset(); }},
      {"dated", [](auto&, auto& x) { x.Dated = true; }},
      {"the member",
       [](auto& p, auto&) {
         p.Base.User = {"alice", "archivist", true};
       }},
      {"the role alone", [](auto& p, auto&) { p.Base.User.Role = "x"; }},
      {"the title line", [](auto& p, auto&) { p.Base.ViewTitle = "Index - W"; }},
      {"the site title", [](auto& p, auto&) { p.Base.SiteTitle = "W"; }},
      {"the category", [](auto& p, auto&) { p.ActiveCategory = model::PageCategories.front(); }},
      {"the menu", [](auto& p, auto&) { p.Categories.pop_back(); }},
      {"the feed", [](auto& p, auto&) { p.FeedURL = "/feeds/stories.atom"; }},
      {"page links", [](auto& p, auto&) { p.LinkPages = true; }},
      {"the canonical address", [](auto& p, auto&) { p.Canonical = "https://a.example/stories/"; }},
      {"a tag link", [](auto& p, auto&) { p.TagLinks = {{true}}; }},
      {"the page address", [](auto& p, auto&) { p.PageURLBefore = "/wiki/"; }},
      {"the page address's end", [](auto& p, auto&) { p.PageURLAfter = "?x"; }},
      {"the active tag", [](auto& p, auto&) { p.ActiveTag.Name = "x"; }},
      {"the listed tag", [](auto& p, auto&) { p.ListedTag.Type = "Event"; }},
      {"a favourite tag", [](auto& p, auto&) { p.FavoriteTags.push_back({}); }},
  };
  for (const auto& [what, change] : changes) {
    viewmodel::PageList other = base;
    model::Header header = h;
    change(other, header);
    other.Headers = {header, model::Header{}};
    EXPECT_NE(other, base) << what;
  }
  viewmodel::PageList fewer = base;
  fewer.Headers = {h};
  EXPECT_NE(fewer, base) << "one header fewer";
}

}  // namespace
