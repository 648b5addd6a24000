/*
 * Checks that a heartbeat probe is answered only once both network threads have come round to it,
 * and at once when no server runs. The fixture starts a real server on a free loopback port, and
 * its handler can block a network thread on a shared future. Tests pass callbacks to Probe and
 * wait on the matching futures with a time limit, so a missing answer fails instead of hanging.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "components/http_server/server.h"
#include "components/http_server/testing/test_client.h"
#include "components/logger/testing/captured_log.h"

namespace http_server {
namespace {

using namespace std::chrono_literals;
using testing::TestClient;

std::string Get(std::string_view path) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", path);
}

// Answered is one probe's answer, awaited with a bound.
struct Answered {
  // Shared with the callback, so an answer that comes after this object is gone still has a
  // promise to set. Declared before future, which is initialised from it.
  std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();

  std::function<void()> Callback() const {
    return [p = promise] { p->set_value(); };
  }
  bool Within(std::chrono::milliseconds limit) {
    return future.wait_for(limit) == std::future_status::ready;
  }
};

// ServerHeartbeatTest runs a server with two network threads and a heartbeat, whose handler
// blocks the network thread that calls it for /hold until Release: the stuck thread that the
// heartbeat is for.
class ServerHeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.network_threads = 2;
    options.heartbeat = heartbeat_;
    options.listening = [this](int p) { port_ = p; };
    auto released = released_;
    auto held = held_;
    auto served = ListenAndServe(
        wg_, "127.0.0.1", 0,
        [held, released](ResponseWriter& w, Request& r) {
          if (r.path == "/hold") {
            held->set_value();
            // Blocks the network thread itself, as the handler is not wrapped in OnHandlerThread;
            // the limit ends the block even if nobody releases it.
            released.wait_for(20s);
          }
          w.Write(r.path);
        },
        std::move(options));
    ASSERT_TRUE(served) << served.error().Text();
    shutdown_ = std::move(*served);
  }
  void TearDown() override {
    // Comes before the shutdown, which would otherwise wait for the held request.
    Release();
    if (shutdown_) shutdown_();
    wg_.Wait();
  }
  void Release() {
    // A test may release before TearDown does so again; a second set_value would throw.
    if (!released_once_.exchange(true)) release_.set_value();
  }

  logger::CapturedLog log_;
  base::WaitGroup wg_;
  std::shared_ptr<Heartbeat> heartbeat_ = std::make_shared<Heartbeat>();
  int port_ = 0;
  ShutdownFunc shutdown_;
  std::shared_ptr<std::promise<void>> held_ = std::make_shared<std::promise<void>>();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> released_once_{false};
};

TEST_F(ServerHeartbeatTest, ProbesAreAnsweredWhileServingAndAtOnceAfterTheServerEnds) {
  // Probes from several threads at once, while the server serves.
  std::vector<Answered> answers(40);
  {
    std::vector<std::jthread> probers;
    for (size_t t = 0; t < 4; ++t) {
      probers.emplace_back([this, &answers, t] {
        // Thread t takes every fourth slot, so thread 1 probes with 1, 5, up to 37, and no slot is
        // shared.
        for (size_t i = t; i < answers.size(); i += 4) heartbeat_->Probe(answers[i].Callback());
      });
    }
  }
  TestClient client(port_);
  ASSERT_TRUE(client.Send(Get("/a")));
  auto answer = client.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "/a");
  for (auto& a : answers) EXPECT_TRUE(a.Within(10s));

  shutdown_();
  // Keeps TearDown from calling the shutdown function a second time.
  shutdown_ = nullptr;
  // The network threads leave the heartbeat as they end, which may be after the shutdown function
  // returns.
  wg_.Wait();
  bool at_once = false;
  heartbeat_->Probe([&at_once] { at_once = true; });
  // Nothing waits here, so this holds only if Probe ran the callback before returning.
  EXPECT_TRUE(at_once);
}

TEST_F(ServerHeartbeatTest, ANetworkThreadHeldByAHandlerLeavesProbesUnansweredUntilReleased) {
  Answered before;
  heartbeat_->Probe(before.Callback());
  ASSERT_TRUE(before.Within(10s));

  TestClient holding(port_);
  ASSERT_TRUE(holding.Send(Get("/hold")));
  // Probing before the handler blocks could let both threads answer.
  ASSERT_EQ(held_->get_future().wait_for(10s), std::future_status::ready);
  Answered stuck;
  heartbeat_->Probe(stuck.Callback());
  // The other network thread still serves, and answers: the probe waits for the held one alone.
  TestClient other(port_);
  ASSERT_TRUE(other.Send(Get("/other")));
  auto answer = other.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "/other");
  // The free thread wakes at least once per tick, so five ticks give it ample time to answer.
  EXPECT_FALSE(
      stuck.Within(5 * std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeatTick)));

  Release();
  EXPECT_TRUE(stuck.Within(10s));
  auto held = holding.Read();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, "/hold");
}

TEST(HeartbeatTest, AnswersAtOnceWithoutAServer) {
  Heartbeat heartbeat;
  bool at_once = false;
  heartbeat.Probe([&at_once] { at_once = true; });
  EXPECT_TRUE(at_once);
}

}  // namespace
}  // namespace http_server
