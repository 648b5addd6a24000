#include "internal/openevents/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"

namespace openevents {
namespace {

using namespace std::chrono;
using amqp_connection::CreatedText;
using amqp_connection::FromAMQPValue;
using amqp_connection::HasEnvelope;
using amqp_connection::WireCopy;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

const builders::Instant kStart = sys_days{2024y / May / 1} + 10h + 250ms;

// BodyMap is the one map of the sent body, checking that the body is a list of one map.
Map BodyMap(const proton::message& m) {
  Value body = FromAMQPValue(m.body());
  const List* list = body.Get<List>();
  if (list == nullptr || list->size() != 1 || !(*list)[0].Holds<Map>()) {
    ADD_FAILURE() << "body is not a list of one map";
    return {};
  }
  return *(*list)[0].Get<Map>();
}

TEST(OpenEventsServiceTest, SendsOneEntryPerCodeWithItsLastStart) {
  amqp_connection::FakeConnection conn;
  Service service = NewService(conn, "4711");
  const std::vector<ActiveEvent> active = {
      {"A", kStart}, {"B", std::nullopt}, {"A", std::nullopt}, {"C", kStart + 1s}};
  ASSERT_TRUE(service.HandleOpenEvent(base::Context::Background(), "dev-1", 5, active).Ok());
  const auto sent = conn.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const proton::message m = WireCopy(sent[0].message);
  const Map body = BodyMap(m);
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[1], (std::pair<Value, Value>{"reported_by", "dev-1"}));
  EXPECT_EQ(body[0].first, Value("created"));
  EXPECT_EQ(body[0].second, Value(CreatedText(m)));
  EXPECT_EQ(body[2].first, Value("events"));
  EXPECT_THAT(*body[2].second.Get<List>(),
              testing::UnorderedElementsAre(
                  Value(Map{{"code", "A"}}), Value(Map{{"code", "B"}}),
                  Value(Map{{"code", "C"}, {"opened", "2024-05-01T10:00:01.250Z"}})));
}

TEST(OpenEventsServiceTest, SendsAnEmptyEventsListAsADurableOpenEventsMessage) {
  amqp_connection::FakeConnection conn;
  Service service = NewService(conn, "0");
  ASSERT_TRUE(service.HandleOpenEvent(base::Context::Background(), "dev", 77, {}).Ok());
  const auto sent = conn.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(HasEnvelope(sent[0], {.link = "quba-tovri-vexa-events",
                                    .address = "pubsub/zelk/toshore/0/tovri/events.v1",
                                    .durability = amqp_connection::Durability::kUnsettledState,
                                    .ttl = days(7),
                                    .durable = true,
                                    .properties = {{"x-generated-by", "tovri_vexa"},
                                                   {"sequence", int64_t{77}},
                                                   {"designation", uint16_t{0}},
                                                   {"tovri-message-type", "openevents"}}}));
  EXPECT_EQ(BodyMap(WireCopy(sent[0].message))[2], (std::pair<Value, Value>{"events", List{}}));
}

TEST(OpenEventsServiceTest, ReturnsErrorsUnchangedAndSendsNothingWithABadDesignation) {
  amqp_connection::FakeConnection down;
  down.SetSendError(amqp_connection::ErrNoConnection);
  base::Error err = NewService(down, "12").HandleOpenEvent(base::Context::Background(), "d", 1, {});
  EXPECT_TRUE(base::Is(err, amqp_connection::ErrNoConnection));

  amqp_connection::FakeConnection conn;
  err = NewService(conn, "70000").HandleOpenEvent(base::Context::Background(), "d", 1, {});
  EXPECT_TRUE(err);
  EXPECT_TRUE(conn.Sent().empty());
}

}  // namespace
}  // namespace openevents
