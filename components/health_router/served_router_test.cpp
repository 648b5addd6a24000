// The router behind a real server: what must answer however busy the handler threads are.
#include <gtest/gtest.h>

#include <future>

#include "components/health_router/route_group.h"
#include "components/health_router/router.h"
#include "components/http_server/server.h"
#include "components/http_server/testing/test_client.h"

namespace health_router {
namespace {

using namespace std::chrono_literals;
using http_server::testing::TestClient;

// Fills the handler threads with requests that wait on a promise, then probes the answers that
// must come from the network thread; a probe that needed a handler thread would time out.
TEST(ServedRouterTest, HealthAndUnmatchedAnswersDoNotWaitForBusyHandlerThreads) {
  constexpr size_t kHandlerThreads = 2;
  auto router = NewRouter("tovri_vexa");
  ASSERT_TRUE(router);
  (*router)->NewReadinessCondition("service")->SetConditionState(true);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<size_t> blocked{0};
  RouteGroup group = NewRouteGroup();
  group.WithHandlerFunc("POST", "/block", "block", [&](auto& w, auto&) {
    ++blocked;
    released.wait();  // until the test lets it go
    w.WriteHeader(200);
  });
  ASSERT_FALSE((*router)->RegisterGroup(group));

  // The callback owns a share of the promise, so it stays valid even if the test ends before the
  // port is reported.
  auto bound = std::make_shared<std::promise<int>>();
  http_server::ServerOptions options;
  options.max_handler_threads = kHandlerThreads;
  options.listening = [bound](int port) { bound->set_value(port); };
  base::WaitGroup wg;
  // Port 0 lets the system pick a free one, reported through listening; the lambda's copy of the
  // shared_ptr keeps the router alive as long as the lambda exists.
  auto shutdown = http_server::StartServer(
      wg, "127.0.0.1", 0, [r = *router](auto& w, auto& req) { r->ServeHTTP(w, req); }, options);
  // Lets the blocked handlers go and stops the server, however the test ends.
  struct Stopper {
    http_server::ShutdownFunc shutdown;
    base::WaitGroup& wg;
    std::promise<void>& release;
    bool released = false;
    // Setting a promise twice throws, and the destructor calls this again after the test has,
    // hence the flag.
    void Release() {
      if (!released) release.set_value();
      released = true;
    }
    // Handlers are released first, as nothing else ends their wait. Declared after the objects the
    // handlers capture, the stopper is destroyed before them.
    ~Stopper() {
      Release();
      shutdown();
      wg.Wait();
    }
  } server{shutdown, wg, release};
  auto port_future = bound->get_future();
  ASSERT_EQ(port_future.wait_for(10s), std::future_status::ready);
  int port = port_future.get();

  // Every handler thread blocked, and one more request queued behind them.
  std::vector<std::unique_ptr<TestClient>> blockers;
  // With 2 handler threads this sends 3 requests: two block and the third waits its turn.
  for (size_t i = 0; i < kHandlerThreads + 1; ++i) {
    blockers.push_back(std::make_unique<TestClient>(port));
    ASSERT_TRUE(blockers.back()->Send("POST /block HTTP/1.1\r\nHost: h\r\n\r\n"));
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls until both handlers are inside; probing earlier could find a free thread and prove
  // nothing.
  while (blocked < kHandlerThreads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(blocked, kHandlerThreads);

  struct Case {
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET /livez HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"GET /readyz HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"GET /infoz HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"GET /nowhere HTTP/1.1\r\nHost: h\r\n\r\n", 404},
      {"GET /block HTTP/1.1\r\nHost: h\r\n\r\n", 405},
  };
  TestClient probe(port);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(probe.Send(c.request));
    auto res = probe.Read(10s);  // the blocked handlers hold theirs until released
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }

  server.Release();
  // The queued request finds the promise already set, so it too ends with 200.
  for (auto& b : blockers) {
    auto res = b->Read(10s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

}  // namespace
}  // namespace health_router
