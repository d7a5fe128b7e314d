#include "admin/process_figures.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace admin {

ProcessFigures ReadProcessFigures() {
  ProcessFigures f;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // "VmRSS:    12345 kB", "Threads:  17"
    if (line.starts_with("VmRSS:")) f.residentBytes = std::stoull(line.substr(6)) * 1024;
    if (line.starts_with("Threads:")) f.threads = std::stoull(line.substr(8));
  }
  return f;
}

}  // namespace admin
