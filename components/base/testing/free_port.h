// FreePort: a TCP port for a test's server to listen on.
#pragma once

namespace base::testing {

// FreePort gives a TCP port that was free on every address a moment ago, 0 when it found none.
// It picks from below the kernel's usual range of ephemeral ports (32768 on), so that no
// outgoing connection takes the port before the server listens. Thread-safe.
int FreePort();

}  // namespace base::testing
