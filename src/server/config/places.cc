#include "platform/path/path.h"
#include "server/config/config.h"

namespace config {

std::vector<std::string> Places(std::string_view workingDir, std::string_view home) {
  return {
      "/etc/velmor/talewell.json",
      platform::path::Join(home, ".config/velmor/talewell.json"),
      platform::path::Join(workingDir, "talewell.json"),
      platform::path::Join(workingDir, "../talewell.json"),
  };
}

}  // namespace config
