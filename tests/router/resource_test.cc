#include "router/resource.h"

#include <gtest/gtest.h>

#include "router/router.h"
#include "support/recording_writer.h"

namespace {

using testing_support::RecordingWriter;

// Each handler writes its name and the identifier it got.
struct Things {
  router::Router r;
  router::Resource* resource;
  Things() {
    auto whole = [](std::string name) {
      return [name](router::ResponseWriter& w, router::Request&, auth::User*) { w.Write(name); };
    };
    auto one = [](std::string name) {
      return [name](router::ResponseWriter& w, router::Request&, std::string_view id, auth::User*) {
        w.Write(name + "(" + std::string(id) + ")");
      };
    };
    resource = &r.Resource("/things", whole("list"), whole("create"), one("get"), one("update"), one("delete"));
  }
  RecordingWriter serve(const std::string& method, const std::string& target, bool override = false) {
    platform::http::Request req;
    req.method = override ? "POST" : method;
    if (override) req.header.Set("X-Method", method);
    EXPECT_TRUE(req.SetTarget(target));
    RecordingWriter w;
    r.ServeHTTP(w, req);
    return w;
  }
};

struct Case {
  std::string name, method, target;
  int status;
  std::string body;
};

class ResourceTable : public testing::TestWithParam<Case> {};

TEST_P(ResourceTable, DispatchesByMethodAndIdentifier) {
  Things t;
  const auto& c = GetParam();
  auto w = t.serve(c.method, c.target);
  EXPECT_EQ(w.status, c.status);
  EXPECT_EQ(w.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceTable,
                         testing::Values(Case{"list", "GET", "/things", 200, "list"},
                                         Case{"list_slash", "GET", "/things/", 200, "list"},
                                         Case{"get", "GET", "/things/42", 200, "get(42)"},
                                         Case{"get_glued", "GET", "/things42", 200, "get(42)"},
                                         Case{"double_slash", "GET", "/things//42", 400, "Invalid ID: /42"},
                                         Case{"trailing_slash", "GET", "/things/42/", 400, "Invalid ID: 42/"},
                                         Case{"create", "POST", "/things", 200, "create"},
                                         Case{"post_with_id", "POST", "/things/42", 400, "ID not allowed in POST"},
                                         Case{"put", "PUT", "/things/42", 200, "update(42)"},
                                         Case{"patch", "PATCH", "/things/42", 200, "update(42)"},
                                         Case{"put_empty", "PUT", "/things", 200, "update()"},
                                         Case{"delete_empty", "DELETE", "/things", 200, "delete()"},
                                         Case{"options", "OPTIONS", "/things/42", 200, ""},
                                         Case{"lower_get", "get", "/things/42", 200, ""}),
                         [](const auto& info) { return info.param.name; });

TEST(Resource, OverrideReachesDelete) {
  Things t;
  EXPECT_EQ(t.serve("delete", "/things/7", true).body, "delete(7)");
}

TEST(Resource, PrivateFlagsNeedAUser) {
  Things t;
  t.resource->PrivateWrite = true;
  for (const char* m : {"POST", "PUT", "PATCH", "DELETE"}) {
    auto w = t.serve(m, "/things/42");
    EXPECT_EQ(w.status, 401) << m;
    EXPECT_EQ(w.body, "Not logged in") << m;
  }
  EXPECT_EQ(t.serve("GET", "/things").body, "list");
  t.resource->PrivateRead = true;
  EXPECT_EQ(t.serve("GET", "/things").status, 401);
  EXPECT_EQ(t.serve("GET", "/things/a/b").status, 400) << "the identifier is checked first";
}

}  // namespace
