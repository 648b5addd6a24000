#include "internal/openevents/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"

namespace openevents {
namespace {

using namespace std::chrono;
using amqp_connection::FromAMQPScalar;
using amqp_connection::FromAMQPValue;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

const builders::Instant kStart = sys_days{2024y / May / 1} + 10h + 250ms;

proton::message wireCopy(const proton::message& sent) {
  proton::message m = sent;
  std::vector<char> bytes;
  m.encode(bytes);
  proton::message out;
  out.decode(bytes);
  return out;
}

// bodyMap is the one map of the sent body, checking that the body is a list of one map.
Map bodyMap(const proton::message& m) {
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
  const proton::message m = wireCopy(sent[0].message);
  const Map body = bodyMap(m);
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[1], (std::pair<Value, Value>{"reported_by", "dev-1"}));
  EXPECT_EQ(body[0].first, Value("created"));
  EXPECT_EQ(body[0].second, Value(builders::TimestampText(sys_time<milliseconds>(
                                milliseconds(m.creation_time().milliseconds())))));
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
  EXPECT_EQ(sent[0].name, "quba-tovri-vexa-events");
  EXPECT_EQ(sent[0].address, "pubsub/zelk/toshore/0/tovri/events.v1");
  ASSERT_TRUE(sent[0].options.has_value());
  EXPECT_EQ(sent[0].options->name, "quba-tovri-vexa-events");
  EXPECT_EQ(sent[0].options->source_durability, amqp_connection::Durability::kUnsettledState);
  EXPECT_EQ(sent[0].options->target_durability, amqp_connection::Durability::kUnsettledState);

  const proton::message m = wireCopy(sent[0].message);
  EXPECT_EQ(m.to(), sent[0].address);
  EXPECT_EQ(m.subject(), sent[0].address);
  EXPECT_EQ(m.priority(), 4);
  EXPECT_EQ(m.ttl().milliseconds(), 604800000u);
  EXPECT_TRUE(m.durable());
  EXPECT_EQ(m.properties().size(), 4u);
  EXPECT_EQ(FromAMQPScalar(m.properties().get("x-generated-by")), Value("tovri_vexa"));
  EXPECT_EQ(FromAMQPScalar(m.properties().get("sequence")), Value(int64_t{77}));
  EXPECT_EQ(FromAMQPScalar(m.properties().get("designation")), Value(uint16_t{0}));
  EXPECT_EQ(FromAMQPScalar(m.properties().get("tovri-message-type")), Value("openevents"));
  EXPECT_EQ(bodyMap(m)[2], (std::pair<Value, Value>{"events", List{}}));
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
