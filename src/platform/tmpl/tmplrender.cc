// tmplrender [--name TEMPLATE] FILE... < data.json
// Parses the files into one set in the given order and executes the named
// template (default: the first file's) against JSON from standard input.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>

#include "platform/tmpl/set.h"

namespace {

class StdoutSink final : public platform::tmpl::Sink {
 public:
  void Write(std::string_view bytes) override { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }
};

// Exit status 2 stands for a wrong command line, 1 (see fail) for a run that failed.
int usage() {
  std::fputs("usage: tmplrender [--name TEMPLATE] FILE... < data.json\n", stderr);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tmplrender: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  std::vector<platform::tmpl::Source> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--name") {
      if (++i == argc) return usage();
      name = argv[i];
    } else if (arg.starts_with("--name=")) {
      name = arg.substr(7);
    } else if (arg.starts_with("-") && arg != "-") {
      // A lone "-" is no option here: it is opened below as a file of that name.
      return usage();
    } else {
      std::ifstream in(arg, std::ios::binary);
      std::ostringstream text;
      if (!in || !(text << in.rdbuf())) return fail("cannot read " + arg);
      files.push_back({arg, text.str()});
    }
  }
  if (files.empty()) return usage();
  if (name.empty()) {
    // "pages/home.html" gives "home.html"; without a slash, npos + 1 wraps to 0 and the whole path
    // is the name.
    const std::string& first = files.front().path;
    name = first.substr(first.find_last_of('/') + 1);
  }

  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  boost::json::parse_options options;
  // Arrays and objects nested more than 64 deep end in a parse error.
  options.max_depth = 64;
  boost::system::error_code ec;
  boost::json::value data = boost::json::parse(input, ec, {}, options);
  if (ec) return fail("standard input is not JSON: " + ec.message());

  // The template's name serves as the set's name too, which appears in the message for an
  // undefined template.
  auto set = platform::tmpl::Parse(name, files);
  if (!set) return fail(set.error().message);
  StdoutSink out;
  auto done = (*set)->Execute(name, data, out);
  // Flushed before fail writes to stderr, so that on a shared terminal the partial output comes
  // ahead of the message.
  std::fflush(stdout);
  if (!done) return fail(done.error().message);
  return 0;
}
