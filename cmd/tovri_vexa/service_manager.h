// The service manager (systemd) that started the process: notices of readiness, stopping, the
// watchdog and the status line, and the listening sockets that it keeps across restarts.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovri_vexa {

// NotifyReady tells the service manager that start-up is complete and the service serves.
// NotifyStopping tells it that the orderly shutdown has begun. NotifyWatchdog tells it that the
// service is alive; NotifyStatus sets the line that "systemctl status" shows. Each does nothing
// when the process was started without a notification socket (NOTIFY_SOCKET unset), and only
// logs a warning when the notice cannot be sent. Thread-safe.
void NotifyReady();
void NotifyStopping();
void NotifyWatchdog();
void NotifyStatus(std::string_view status);

// WatchdogInterval gives the interval within which the service manager wants to hear that the
// service is alive (WatchdogSec= of the unit), or nothing when it wants nothing.
std::optional<std::chrono::microseconds> WatchdogInterval();

// StoredListeners are the listening sockets that the service manager keeps in its descriptor
// store for the service, so that they outlive the process: while one process drains and the next
// starts, new connections wait in the socket's queue instead of being refused. Made and used on
// the start-up thread.
class StoredListeners {
 public:
  // FromServiceManager takes the listeners handed over at this start (none at the first start,
  // or without a service manager).
  static StoredListeners FromServiceManager();

  StoredListeners() = default;
  // ~StoredListeners closes what was not taken and drops it from the store: a listener that no
  // server uses any more must not hold its port.
  ~StoredListeners();
  StoredListeners(StoredListeners&& other) noexcept;
  StoredListeners& operator=(StoredListeners&& other) noexcept;
  StoredListeners(const StoredListeners&) = delete;
  StoredListeners& operator=(const StoredListeners&) = delete;

  // Take gives the listener stored as name ("ingest", "metrics") when it is bound to port, for
  // a server to take over. One bound to another port (the configuration changed) is closed and
  // dropped from the store, and gives nothing, as does no listener at all: the server then binds
  // the port afresh and stores its listener (Store).
  std::optional<int> Take(const std::string& name, int port);

  // Store hands the listener to the descriptor store as name, in place of any stored before
  // under that name. The store keeps a copy; fd stays the caller's. Thread-safe.
  static void Store(const std::string& name, int fd);

 private:
  explicit StoredListeners(std::map<std::string, int> fds) : fds_(std::move(fds)) {}
  void CloseAll();

  std::map<std::string, int> fds_;  // by name, those not taken yet
};

}  // namespace tovri_vexa
