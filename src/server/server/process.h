// Settings of the process itself that a long-lived server needs.
#pragma once

namespace server {

// Raises the open-file limit as far as the system allows, since every
// connection holds a descriptor, and has malloc give freed memory back after
// a burst of load: large blocks mapped on their own, few arenas, and a
// helper thread that trims them every 10 s. Logs one line for a limit it
// cannot raise.
void TuneProcess();

}  // namespace server
