// Identifiers the system hands out.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace generate {

// 24 lower-case hex characters: 8 bytes of wall-clock nanoseconds since the
// epoch, big-endian, then 4 random bytes, so IDs sort by creation time.
std::string ID();

// 48 lower-case hex characters from 24 bytes of the kernel's CSPRNG.
std::string SessionID();

// Where the random bytes come from, with getrandom(2)'s contract: the count
// of bytes written, or -1 and errno. Both identifiers take only fresh bytes
// from it: an interrupted call is repeated, and any other failure is logged
// and ends the process, since an identifier made of anything else (zeros)
// would let anyone guess a session.
using RandomSource = ssize_t (*)(void* buffer, std::size_t length);
// For tests; nullptr goes back to getrandom.
void SetRandomSource(RandomSource source);

}  // namespace generate
