// Another program a test runs beside the site (a Prometheus server, nginx),
// with its output in a file; ended with SIGTERM, then SIGKILL, when the
// object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
 public:
  // Runs argv[0] (a full path) in `dir`, standard output and error to `log`.
  ChildProcess(std::vector<std::string> argv, const std::filesystem::path& dir, const std::filesystem::path& log);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether it is still running.
  bool Running();

 private:
  pid_t pid_ = -1;
};

// Runs a command line through /bin/sh and returns its exit status and
// everything it wrote on standard output and error.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);

}  // namespace e2e
