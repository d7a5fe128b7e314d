// A crawl of the sample archive through the real binary: every link and
// resource named by a page of the site, from / on, following the site's own
// pages, must answer without a 4xx or 5xx.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "e2e/site_process.h"
#include "support/http/decode.h"
#include "support/wiki/wiki_standin.h"

namespace {

// The sample archive's SQL, as db/make_sample.py writes it.
std::string sampleArchive() {
  std::string command = "/usr/bin/python3 " + e2e::SiteProcess::SourceDir() + "/db/make_sample.py";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "";
}

// The text of an attribute value as the browser reads it: the character
// references the templates write, undone.
std::string unescape(std::string_view value) {
  static const std::pair<std::string_view, char> refs[] = {
      {"&amp;", '&'}, {"&#39;", '\''}, {"&#34;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    bool replaced = false;
    for (const auto& [ref, c] : refs)
      if (value.substr(i, ref.size()) == ref) {
        out.push_back(c);
        i += ref.size();
        replaced = true;
        break;
      }
    if (!replaced) out.push_back(value[i++]);
  }
  return out;
}

// Every href and src value of the page, in order.
std::vector<std::string> linksOf(const std::string& page) {
  std::vector<std::string> links;
  for (std::string_view attribute : {" href=\"", " src=\""}) {
    for (std::size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
      std::size_t start = at + attribute.size();
      std::size_t end = page.find('"', start);
      if (end == std::string::npos) break;
      links.push_back(unescape(std::string_view(page).substr(start, end - start)));
    }
  }
  return links;
}

class Crawl : public e2e::SiteSuite<Crawl> {
 protected:
  static void SetUpTestSuite() {
    wiki = new support::wiki::WikiStandIn(std::vector<support::wiki::Account>{{"alice", "secret"}});
    std::string sample = sampleArchive();
    ASSERT_FALSE(sample.empty()) << "db/make_sample.py wrote nothing";
    ASSERT_NO_FATAL_FAILURE(StartSite(sample, wiki->APIURL()));
  }
  static void TearDownTestSuite() {
    StopSite();
    delete wiki;
  }
  static inline support::wiki::WikiStandIn* wiki = nullptr;
};

TEST_F(Crawl, EveryLinkFromTheIndexAnswers) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  std::deque<std::string> queue{"/"};
  std::map<std::string, std::string> seen{{"/", "(start)"}};  // link -> the page that first named it
  std::map<std::string, int> broken;
  std::size_t pages = 0;
  while (!queue.empty()) {
    std::string target = queue.front();
    queue.pop_front();
    auto r = get(target);
    if (r.status >= 400 || r.status == 0) {
      broken[target] = r.status;
      continue;
    }
    if (!r.Header("Content-Type").starts_with("text/html")) continue;
    ++pages;
    for (std::string link : linksOf(r.body)) {
      if (link.starts_with(self)) link = link.substr(self.size());
      if (link.empty() || link.starts_with('#')) continue;
      if (auto hash = link.find('#'); hash != std::string::npos) link.resize(hash);
      ASSERT_TRUE(link.starts_with('/') && !link.starts_with("//"))
          << "a link that leaves the site or is relative: " << link << " on " << target;
      if (seen.emplace(link, target).second) queue.push_back(link);
    }
    ASSERT_LT(seen.size(), 20000u) << "the crawl does not end";
  }
  std::string faults;
  for (const auto& [link, status] : broken)
    faults += std::to_string(status) + " " + link + " (on " + seen[link] + ")\n";
  EXPECT_TRUE(broken.empty()) << broken.size() << " broken links of " << seen.size() << ":\n" << faults;
  EXPECT_GT(pages, 300u) << "the crawl reached too few pages to tell";
}

// A feed's links follow the Host it was asked for, so its ETag and its
// compressed copies are per address: one Host's copy never answers another.
TEST_F(Crawl, FeedsAreTaggedAndCompressedPerAddress) {
  auto fetch = [](std::string host, std::string etag = "") {
    support::http::Fields headers{{"Host", host}, {"Accept-Encoding", "gzip"}};
    if (!etag.empty()) headers.emplace_back("If-None-Match", etag);
    return get("/feeds/all.atom", headers);
  };
  auto a = fetch("a.example:8001");
  auto b = fetch("b.example:8002");
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(a.Header("Content-Encoding"), "gzip");
  EXPECT_NE(a.Header("ETag"), b.Header("ETag"));
  for (auto [r, host] : {std::pair{&a, "http://a.example:8001/"}, std::pair{&b, "http://b.example:8002/"}}) {
    auto body = support::http::Decode(r->Header("Content-Encoding"), r->body);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_NE(body->find(std::string("xml:base=\"") + host + "\""), std::string::npos) << body->substr(0, 300);
  }
  EXPECT_EQ(fetch("a.example:8001", std::string(a.Header("ETag"))).status, 304);
  EXPECT_EQ(fetch("b.example:8002", std::string(a.Header("ETag"))).status, 200);
}

}  // namespace
