#include "cmd/tovri_vexa/service_manager.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "components/http_server/server.h"
#include "components/logger/logger.h"

namespace tovri_vexa {

namespace {

// Notify sends the state, with the descriptors when fds is not empty.
void Notify(const std::string& state, int* fds = nullptr, unsigned n_fds = 0) {
  // sd_notify gives 0 without NOTIFY_SOCKET and a negative errno when the send fails. The
  // variable stays set: the process starts no children that could mistake it for their own.
  const int result =
      n_fds ? sd_pid_notify_with_fds(0, 0, state.c_str(), fds, n_fds) : sd_notify(0, state.c_str());
  if (result < 0) {
    logger::Warning("failed to notify the service manager",
                    {{"state", state}, {"error", std::string(std::strerror(-result))}});
  }
}

// Forget drops what the store holds as name.
void Forget(const std::string& name) { Notify("FDSTOREREMOVE=1\nFDNAME=" + name); }

}  // namespace

void NotifyReady() { Notify("READY=1"); }

void NotifyStopping() { Notify("STOPPING=1"); }

void NotifyWatchdog() { Notify("WATCHDOG=1"); }

void NotifyStatus(std::string_view status) {
  // One line: the notice's fields are separated by new lines.
  std::string line(status);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  Notify("STATUS=" + line);
}

std::optional<std::chrono::microseconds> WatchdogInterval() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  return std::chrono::microseconds(usec);
}

StoredListeners StoredListeners::FromServiceManager() {
  char** names = nullptr;
  // The variables are unset: nothing else in the process takes the descriptors again.
  const int n = sd_listen_fds_with_names(1, &names);
  std::map<std::string, int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = SD_LISTEN_FDS_START + i;
    std::string name = names && names[i] ? names[i] : "";
    // A name given twice keeps its first descriptor; the others are of no use.
    if (!fds.emplace(name, fd).second) ::close(fd);
  }
  if (names) {
    for (int i = 0; i < n; ++i) std::free(names[i]);
    std::free(names);
  }
  if (n < 0) {
    logger::Warning("failed to take the listeners from the service manager",
                    {{"error", std::string(std::strerror(-n))}});
  }
  return StoredListeners(std::move(fds));
}

StoredListeners::~StoredListeners() { CloseAll(); }

StoredListeners::StoredListeners(StoredListeners&& other) noexcept
    : fds_(std::exchange(other.fds_, {})) {}

StoredListeners& StoredListeners::operator=(StoredListeners&& other) noexcept {
  if (this != &other) {
    CloseAll();
    fds_ = std::exchange(other.fds_, {});
  }
  return *this;
}

void StoredListeners::CloseAll() {
  for (const auto& [name, fd] : fds_) {
    ::close(fd);
    Forget(name);
  }
  fds_.clear();
}

std::optional<int> StoredListeners::Take(const std::string& name, int port) {
  auto it = fds_.find(name);
  if (it == fds_.end()) return std::nullopt;
  const int fd = it->second;
  fds_.erase(it);
  base::Result<int> bound = http_server::ListenerPort(fd);
  if (bound && *bound == port) return fd;
  ::close(fd);
  Forget(name);
  return std::nullopt;
}

void StoredListeners::Store(const std::string& name, int fd) {
  Forget(name);
  Notify("FDSTORE=1\nFDNAME=" + name, &fd, 1);
}

}  // namespace tovri_vexa
