#pragma once

namespace platform::mysql {

// Initialises the client library. Safe to call from any thread any number of
// times; the pool calls it too, but the program should call it from main
// before it starts threads.
void Init();

}  // namespace platform::mysql
