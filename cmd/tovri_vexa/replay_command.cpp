#include "cmd/tovri_vexa/replay_command.h"

#include <fmt/format.h>

#include <csignal>
#include <iostream>

#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/stop_signal.h"
#include "components/base/context.h"
#include "components/base/wait_group.h"
#include "internal/quarantine/replay.h"

namespace tovri_vexa {

base::Result<std::string> LocalServiceURL(const config::Config& cfg) {
  if (cfg.server.port == 0) {
    return base::Fail(FatalError("no service URL to replay to: give -to URL",
                                 base::Error::New("service server port unspecified")));
  }
  return fmt::format("http://127.0.0.1:{}", cfg.server.port);
}

base::Result<int> RunReplay(const std::string& directory, const std::string& base_url) {
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  StopSignal stop;
  base::WaitGroup wg;  // the waiter for the signal; it touches stop and cancel
  wg.Go([&stop, cancel] {
    stop.Wait();
    cancel();
  });
  auto summary = quarantine::Replay(ctx, directory, base_url, std::cout);
  // The waiter ends with the first signal: this process's own when no other came.
  std::raise(SIGTERM);
  wg.Wait();
  if (!summary) return base::Fail(FatalError("replay failed", summary.error()));
  return summary->kept == 0 ? 0 : 1;
}

}  // namespace tovri_vexa
