// CheckConfiguration: the start-up steps that read and check the configuration's files, run
// without starting the service (tovri_vexa -check-config).
#pragma once

#include "cmd/tovri_vexa/startup_state.h"

namespace tovri_vexa {

// CheckConfiguration runs, after the entry's own steps, the start-up steps that read and check
// the metrics and chain-monitoring sections, the datasets files, the "amqp" section and the
// enumeration files, and the ports, with the same fatal log line as start-up. It binds no port,
// contacts no broker and writes no spool, key-log or log file: whether the ports are free and
// the broker answers is left to the start. On success it writes one line naming what was checked to
// standard output and gives exit status 0; a failure ends the process with status 1. Runs on
// the main thread.
int CheckConfiguration(StartupState& state);

}  // namespace tovri_vexa
