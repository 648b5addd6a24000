#include "cmd/tovri_vexa/service.h"

#include "components/logger/logger.h"

namespace tovri_vexa {

int RunService(StartupState& state) {
  // No component is assembled yet: the entry has done all there is to do.
  logger::Info("the service has nothing more to start", {{"traintype", state.trainType}});
  state.cancel();
  state.wg.Wait();
  return 0;
}

}  // namespace tovri_vexa
