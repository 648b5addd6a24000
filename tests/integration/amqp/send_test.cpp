/*
 * Checks what reaches the peer when a message is sent: the link's attach options, the reuse of a
 * link by name, and the caller's trace context. Each test starts its own peer, sends through a
 * connection, then compares the events the peer reports with what was asked for. Reading an event
 * consumes it, so the order of the reads and counts matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/amqp_connection/tracing/trace_context.h"
#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using amqp_connection::Durability;
using amqp_connection::SenderOptions;

TEST_F(TransportTest, AttachesOnceWithOptionsAndDeliversAccepted) {
  PeerProcess peer;
  ASSERT_NE(peer.Port(), 0);
  auto c = Open(peer);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->IsOperational().Ok());

  const std::string address = "pubsub/zelk/toshore/7/tovri/measurements.v1";
  SenderOptions opts{.name = "quba-tovri-vexa-measurements",
                     .capabilities = {},
                     .source_durability = Durability::kUnsettledState,
                     .target_durability = Durability::kUnsettledState};
  proton::message m = Message(address);
  base::Error err = c->SendWithOpts(base::Context::Background(), opts.name, address, m, &opts);
  ASSERT_TRUE(err.Ok()) << err.Text();
  auto attach = peer.WaitFor("attach");
  ASSERT_TRUE(attach);
  EXPECT_EQ((*attach)["name"], "quba-tovri-vexa-measurements");
  EXPECT_EQ((*attach)["target"], address);
  // The caller listed no capabilities: the connection adds "topic" for this address, while queue/x
  // below gets none.
  EXPECT_EQ((*attach)["capabilities"], nlohmann::json::array({"topic"}));
  EXPECT_EQ((*attach)["target_durability"], 2);
  auto frame = peer.WaitFor("attach_frame");
  ASSERT_TRUE(frame);
  EXPECT_THAT((*frame)["text"].get<std::string>(),
              ::testing::HasSubstr("source=@source(40) [durable=0x2"));
  EXPECT_TRUE(opts.capabilities.empty());  // the caller's options stay as they were

  // The same name reuses the cached link, whatever the address.
  proton::message again = Message("elsewhere");
  err = c->SendWithOpts(base::Context::Background(), opts.name, "elsewhere", again, &opts);
  ASSERT_TRUE(err.Ok()) << err.Text();
  auto first = peer.WaitFor("message");
  ASSERT_TRUE(first);
  EXPECT_TRUE((*first)["correlation_id"].is_null());  // no propagator: nothing injected
  EXPECT_TRUE((*first)["annotations"].empty());
  auto second = peer.WaitFor("message");
  EXPECT_EQ((*second)["link"], "quba-tovri-vexa-measurements");
  // The first attach was taken above, so zero means no second one. Counting after the second
  // message matters, since a new link must attach before it can carry one.
  EXPECT_EQ(peer.Count("attach"), 0u);

  // Other addresses attach without the capability.
  SenderOptions plain{.name = "other", .capabilities = {}};
  proton::message third = Message("queue/x");
  ASSERT_TRUE(c->SendWithOpts(base::Context::Background(), "other", "queue/x", third, &plain).Ok());
  auto other = peer.WaitFor("attach");
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)["target"], "queue/x");
  EXPECT_EQ((*other)["capabilities"], nlohmann::json::array());
  EXPECT_EQ((*other)["target_durability"], 0);
}

TEST_F(TransportTest, TraceContextOfTheCallerTravelsWithTheMessage) {
  PeerProcess peer;
  auto c = Open(peer);
  ASSERT_TRUE(c && c->IsOperational().Ok());
  tracing::SetTextMapPropagator(std::make_shared<tracing::W3CTraceContextPropagator>());
  tracing::SpanContext span;
  span.trace_id.fill(0x11);
  span.span_id.fill(0x22);
  span.flags = 1;
  span.trace_state = "k=v";
  base::Error err;
  {
    // SendOne passes the background context, so the span reaches the message through this scope.
    tracing::ScopedSpan scope(span);
    err = SendOne(*c);
  }
  // Reset before the assertion, which leaves the test on failure and would keep the propagator set
  // for later tests.
  tracing::SetTextMapPropagator(nullptr);
  ASSERT_TRUE(err.Ok()) << err.Text();
  auto message = peer.WaitFor("message");
  ASSERT_TRUE(message);
  // Version 00, sixteen bytes of 0x11, eight bytes of 0x22, then flags 1 as 01; the trace state
  // travels separately, as an annotation.
  EXPECT_EQ((*message)["correlation_id"],
            "00-11111111111111111111111111111111-2222222222222222-01");
  EXPECT_EQ((*message)["annotations"], nlohmann::json({{"_trace_tracestate", "k=v"}}));
}

}  // namespace
}  // namespace amqp
