// StopSignal: waits for SIGINT or SIGTERM.
#pragma once

namespace tovri_vexa {

// StopSignal registers for SIGINT and SIGTERM when constructed; until then the signals keep
// their default action. Wait blocks until the first one arrives; later ones are absorbed.
// One instance per process, used from the main thread.
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  // Wait gives the number of the signal that arrived.
  int Wait();
};

}  // namespace tovri_vexa
