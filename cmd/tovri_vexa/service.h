// RunService: the start-up assembly, serving and the orderly shutdown.
#pragma once

#include "cmd/tovri_vexa/startup_state.h"

namespace tovri_vexa {

// RunService brings the components up from the start-up state, serves until a stop signal and
// takes them down again; it gives the exit status. Fatal start-up failures end the process.
// Runs on the main thread.
int RunService(StartupState& state);

}  // namespace tovri_vexa
