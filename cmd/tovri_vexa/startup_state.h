// StartupState: what the entry hands to the service assembly.
#pragma once

#include <chrono>
#include <string>

#include "cmd/tovri_vexa/service_manager.h"
#include "components/base/context.h"
#include "components/base/wait_group.h"
#include "internal/config/config.h"

namespace tovri_vexa {

// StartupState holds the identity, the validated configuration, the service context with its
// cancel function, the wait group of every background task, the start time and the listeners
// that the service manager kept from an earlier process of the service. Owned by main;
// the configuration is read-only once the assembly starts.
struct StartupState {
  std::string train_type;
  std::string rolling_stock_number;
  config::Config config;
  base::Context ctx = base::Context::Background();
  base::CancelFunc cancel;
  base::WaitGroup wg;
  std::chrono::system_clock::time_point start_time;
  StoredListeners listeners;
};

}  // namespace tovri_vexa
