// Notices to the service manager (systemd) that started the process: ready and stopping.
#pragma once

namespace tovri_vexa {

// NotifyReady tells the service manager that start-up is complete and the service serves.
// NotifyStopping tells it that the orderly shutdown has begun. Both do nothing when the process
// was started without a notification socket (NOTIFY_SOCKET unset), and only log a warning when
// the notice cannot be sent. Thread-safe.
void NotifyReady();
void NotifyStopping();

}  // namespace tovri_vexa
