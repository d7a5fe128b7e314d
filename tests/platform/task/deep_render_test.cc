// The deepest render the template engine allows fits a task's stack: a
// handler renders inside a task, and an overflow there ends the process.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>

#include "platform/task/task.h"
#include "platform/tmpl/set.h"

namespace platform::task {
namespace {

// Templates that call each other as deep as the engine lets them, the
// innermost nested as deep as it lets it, with escaping in three contexts.
std::string deepest() {
  std::string nested;
  for (int i = 0; i < 49; ++i) nested += "{{with .}}{{if .}}";
  nested += "<a href=\"{{.}}\" onclick=\"f({{.}})\">{{.}}</a>";
  for (int i = 0; i < 49; ++i) nested += "{{end}}{{end}}";
  std::string text = "{{define \"d0\"}}" + nested + "{{end}}";
  for (int i = 1; i < 199; ++i)
    text += "{{define \"d" + std::to_string(i) + "\"}}<p>{{template \"d" + std::to_string(i - 1) + "\" .}}</p>{{end}}";
  return text + "{{template \"d198\" .}}";
}

TEST(TaskStack, TheDeepestRenderFits) {
  std::vector<tmpl::Source> files{{"t.tmpl", deepest()}};
  std::string output, error;
  boost::asio::io_context context{1};
  boost::asio::post(context, [&] {
    Start(context, [&] {
      auto set = tmpl::Parse("test", files);
      if (!set) {
        error = set.error().message;
        return;
      }
      tmpl::StringSink sink;
      if (auto done = (*set)->Execute("t.tmpl", boost::json::parse("\"x<y\""), sink); !done)
        error = done.error().message;
      output = sink.Take();
    });
  });
  context.run();
  EXPECT_EQ(error, "");
  EXPECT_NE(output.find("<a href=\"x%3Cy\" onclick=\"f(&#34;x\\u003cy&#34;)\">x&lt;y</a>"), std::string::npos)
      << output.substr(0, 300);
}

}  // namespace
}  // namespace platform::task
