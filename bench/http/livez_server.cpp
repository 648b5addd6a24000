// A health-router server on a loopback port for the /livez benchmark. Prints the port on
// standard output once it listens, serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <future>

#include "components/base/wait_group.h"
#include "components/health_router/router.h"
#include "components/http_server/server.h"
#include "components/logger/logger.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

  logger::SetLevel(logger::Level::kWarning);
  auto router = health_router::NewRouter("tovri_vexa");
  if (!router) {
    std::fprintf(stderr, "%s\n", router.error().Text().c_str());
    return 1;
  }
  (*router)->NewReadinessCondition("service")->SetConditionState(true);

  std::promise<int> bound;
  http_server::ServerOptions options;
  options.listening = [&bound](int port) { bound.set_value(port); };
  base::WaitGroup wg;
  auto shutdown = http_server::StartServer(
      wg, "127.0.0.1", 0,
      [r = *router](http_server::ResponseWriter& w, http_server::Request& req) {
        r->ServeHTTP(w, req);
      },
      options);
  std::printf("%d\n", bound.get_future().get());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  shutdown();
  wg.Wait();
  return 0;
}
