// Runs one of the tests' Python checkers (tests/support/...) on a document
// written to a file, and reads the JSON the checker prints: a real parser's
// reading of what the site wrote.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace support {

// `script` is relative to the source tree; `args` go before the file's path.
inline testing::AssertionResult RunChecker(const std::string& sourceDir, const std::string& script,
                                           const std::string& args, const std::string& document,
                                           boost::json::value& read) {
  auto file = std::filesystem::temp_directory_path() /
              ("talewell-check-" + std::to_string(::getpid()) + "-" + std::filesystem::path(script).stem().string());
  std::ofstream(file, std::ios::binary) << document;
  std::string command =
      "/usr/bin/python3 " + sourceDir + "/" + script + " " + args + (args.empty() ? "" : " ") + file.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return testing::AssertionFailure() << "cannot run " << command;
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = pclose(pipe);
  std::filesystem::remove(file);
  if (status != 0) return testing::AssertionFailure() << out << "\n" << document;
  read = boost::json::parse(out);
  return testing::AssertionSuccess();
}

}  // namespace support
