#include "internal/counters/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"

namespace counters {
namespace {

using amqp_connection::CreatedText;
using amqp_connection::FromAMQPScalar;
using amqp_connection::FromAMQPValue;
using amqp_connection::HasEnvelope;
using amqp_connection::WireCopy;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

enumeration_files::EnumerationV1 enumeration(
    std::string identifier, std::vector<std::pair<std::string, std::string>> fields) {
  enumeration_files::EnumerationV1 e;
  e.Version = "1.0.0";
  e.Header.Identifier = std::move(identifier);
  e.Header.Rollingstock = "rs";
  e.Header.Version = "1";
  for (auto& [name, type] : fields) {
    enumeration_files::Field f;
    f.Name = name;
    f.Type = type;
    e.Fields.push_back(f);
  }
  return e;
}

class CountersServiceTest : public testing::Test {
 protected:
  amqp_connection::FakeConnection conn_;
  base::Context ctx_ = base::Context::Background();
};

TEST_F(CountersServiceTest, SendsTheNamedCountersInFileOrder) {
  Service service =
      NewService(conn_, "815",
                 {enumeration("counters-1", {{"b", "uint"}, {"missing", "uint"}, {"a", "ulong"}})});
  ASSERT_TRUE(
      service.HandleCounters(ctx_, -7, {{"a", 1}, {"b", 4294967295u}, {"unnamed", 3}}).Ok());

  const auto sent = conn_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(HasEnvelope(sent[0], {.link = "quba-tovri-vexa-counters",
                                    .address = "pubsub/zelk/toshore/815/tovri/counters.v1",
                                    .durability = amqp_connection::Durability::kUnsettledState,
                                    .ttl = std::chrono::hours(3),
                                    .durable = false,
                                    .properties = {{"x-generated-by", "tovri_vexa"},
                                                   {"sequence", int64_t{-7}},
                                                   {"designation", uint16_t{815}}}}));

  const proton::message m = WireCopy(sent[0].message);
  // A uint32 counter does not widen into a "ulong" field: null, and the rest is sent.
  const Map body{{"enumeration", "counters-1"},
                 {"created", CreatedText(m)},
                 {"counters", List{uint32_t{4294967295u}, Value(), Value()}}};
  EXPECT_EQ(FromAMQPValue(m.body()), Value(List{body}));
}

TEST_F(CountersServiceTest, SendsNothingWithoutCounters) {
  Service service = NewService(conn_, "1", {enumeration("e", {{"a", "uint"}})});
  EXPECT_TRUE(service.HandleCounters(ctx_, 1, {}).Ok());
  EXPECT_TRUE(conn_.Sent().empty());
}

TEST_F(CountersServiceTest, GoesOnAfterAFailedFileAndJoinsTheErrors) {
  Service service =
      NewService(conn_, "1",
                 {enumeration("first", {{"a", "uint"}}), enumeration("untypable", {{"a", "byte"}}),
                  enumeration("third", {{"a", "uint"}})});
  conn_.QueueSendError(amqp_connection::ErrDestroyed);
  base::Error err = service.HandleCounters(ctx_, 12, {{"a", 5}});

  EXPECT_TRUE(base::Is(err, amqp_connection::ErrDestroyed));
  EXPECT_THAT(err.Text(), testing::HasSubstr("\nfailed to convert all counters to AMQP payload: "));
  const auto sent = conn_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) {
    EXPECT_EQ(FromAMQPScalar(s.message.properties().get("sequence")), Value(int64_t{12}));
  }
  const Value third = FromAMQPValue(WireCopy(sent[1].message).body());
  EXPECT_EQ((*third.Get<List>())[0].Get<Map>()->at(0).second, Value("third"));
}

TEST_F(CountersServiceTest, SendsNothingWithARollingStockNumberThatIsNoUnsignedShort) {
  for (const char* number : {"65536", "+1", "x"}) {
    amqp_connection::FakeConnection conn;
    Service service = NewService(conn, number, {enumeration("e", {{"a", "uint"}})});
    EXPECT_TRUE(service.HandleCounters(ctx_, 1, {{"a", 1}})) << number;
    EXPECT_TRUE(conn.Sent().empty()) << number;
  }
}

}  // namespace
}  // namespace counters
