// Identifiers the system hands out.
#pragma once

#include <string>

namespace generate {

// 24 lower-case hex characters: 8 bytes of wall-clock nanoseconds since the
// epoch, big-endian, then 4 random bytes, so IDs sort by creation time.
std::string ID();

// 48 lower-case hex characters from 24 bytes of the kernel's CSPRNG.
std::string SessionID();

}  // namespace generate
