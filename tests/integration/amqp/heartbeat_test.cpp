// The heartbeat of the AMQP client thread: answered there while connected, at once otherwise.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "components/base/testing/free_port.h"
#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using namespace std::chrono_literals;

// AnsweredOn gives the thread that answers a heartbeat of c, or none when none answers in time.
std::optional<std::thread::id> AnsweredOn(Connection& c) {
  auto answered = std::make_shared<std::promise<std::thread::id>>();
  auto on = answered->get_future();
  c.Heartbeat([answered] { answered->set_value(std::this_thread::get_id()); });
  if (on.wait_for(10s) != std::future_status::ready) return std::nullopt;
  return on.get();
}

TEST_F(TransportTest, HeartbeatIsAnsweredOnTheClientThreadWhileConnectedAndAtOnceOtherwise) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && SendOne(*c).Ok());
  auto on = AnsweredOn(*c);
  ASSERT_TRUE(on);
  EXPECT_NE(*on, std::this_thread::get_id());
  EXPECT_TRUE(c->Close().Ok());
  EXPECT_EQ(AnsweredOn(*c), std::this_thread::get_id());

  Config unreachable;
  unreachable.url = fmt::format("amqp://127.0.0.1:{}", base::testing::FreePort());
  auto down = Open(peer, unreachable);
  ASSERT_TRUE(down);
  EXPECT_EQ(AnsweredOn(*down), std::this_thread::get_id());
}

}  // namespace
}  // namespace amqp
