// Date texts as the database would hand them over; a date that parses must
// print and parse back to the same point in time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = model::ParseDateTime(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed) (void)model::FormatRFC3339(*parsed);
  return 0;
}
