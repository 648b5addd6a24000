// CheckConfiguration: the start-up steps that read and check the configuration's files, run
// without starting the service (tovri_vexa -check-config).
#pragma once

#include "cmd/tovri_vexa/startup_state.h"
#include "components/base/error.h"

namespace tovri_vexa {

// CheckConfiguration runs, after the entry's own steps, the start-up steps that read and check
// the metrics and chain-monitoring sections, the datasets files, the "amqp" section and the
// enumeration files, the "quarantine" section when it is there, and the ports, and gives the
// same failure as start-up (FatalError). It binds no port, contacts no broker, makes no
// quarantine directory and writes no spool, key-log or log file: whether the ports are free, the
// broker answers and the quarantine directory can be written is left to the start. On success
// it writes one line naming what was checked to standard output. Runs on the main thread.
base::Error CheckConfiguration(StartupState& state);

}  // namespace tovri_vexa
