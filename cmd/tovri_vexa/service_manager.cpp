#include "cmd/tovri_vexa/service_manager.h"

#include <systemd/sd-daemon.h>

#include <cstring>
#include <string>

#include "components/logger/logger.h"

namespace tovri_vexa {

namespace {

void Notify(const char* state) {
  // sd_notify gives 0 without NOTIFY_SOCKET and a negative errno when the send fails. The
  // variable stays set: the process starts no children that could mistake it for their own.
  int result = sd_notify(0, state);
  if (result < 0) {
    logger::Warning("failed to notify the service manager",
                    {{"state", state}, {"error", std::string(std::strerror(-result))}});
  }
}

}  // namespace

void NotifyReady() { Notify("READY=1"); }

void NotifyStopping() { Notify("STOPPING=1"); }

}  // namespace tovri_vexa
