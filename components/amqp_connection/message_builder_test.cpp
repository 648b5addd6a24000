/*
 * Checks what MessageBuilder::Build returns and leaves behind, and which AMQP types its messages
 * carry. Envelope supplies a builder with address and subject, so a test adds just the part it is
 * about. The failure tests compare the exact error text. The type tests pass the built message
 * through WireCopy and inspect that copy, since that is where a wrong type would show. The tests
 * share no state and can run in any order.
 */
#include "components/amqp_connection/message_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <proton/codec/vector.hpp>
#include <proton/types.hpp>
#include <string>
#include <vector>

#include "components/amqp_connection/amqp_value.h"
#include "components/amqp_connection/testing/envelope.h"

namespace amqp_connection {
namespace {

using namespace std::chrono_literals;

// Lacks just the payload: Build on it as returned fails with "missing payload", and adding one
// makes it succeed.
MessageBuilder Envelope() {
  MessageBuilder b;
  b.WithTo("pubsub/x/1/y").WithSubject("pubsub/x/1/y");
  return b;
}

// Each case wants the error of the first check that fails. The empty builder lacks subject and
// payload too, yet the answer is the missing properties, so that check comes first.
TEST(MessageBuilderTest, BuildChecksInOrder) {
  struct Case {
    std::string name;
    MessageBuilder builder;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", MessageBuilder(), "no message properties set"});
  {
    MessageBuilder b;
    // Priority, TTL and payload do not count as message properties. To does, which is why the next
    // case gets as far as the subject check.
    b.WithPriority(4).WithTTL(1s).WithPayload(dynamic::Map{});
    cases.push_back({"header only", std::move(b), "no message properties set"});
  }
  {
    MessageBuilder b;
    b.WithTo("a").WithPayload(dynamic::Map{});
    cases.push_back({"no subject", std::move(b), "missing required property Subject"});
  }
  cases.push_back({"no payload", Envelope(), "missing payload"});
  {
    MessageBuilder b = Envelope();
    // A list is refused as a property value, though it is accepted as a payload. The error names
    // the key, here p.
    b.WithPayload(dynamic::Map{}).WithProperty("p", dynamic::List{1});
    cases.push_back({"list property", std::move(b), "application property p holds a list or map"});
  }
  for (auto& c : cases) {
    auto got = c.builder.Build();
    // ASSERT, since error() is read next and needs a failed result.
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
}

// Build consumes the builder only on success. The first call fails for want of a payload, and
// adding that alone is enough, so address and subject were kept. After the success the builder
// answers like a new one: the next message needs everything set again.
TEST(MessageBuilderTest, FailedBuildKeepsMessageAndSuccessEmptiesBuilder) {
  MessageBuilder b = Envelope();
  ASSERT_FALSE(b.Build().has_value());
  b.WithPayload(dynamic::Map{});
  auto msg = b.Build();
  ASSERT_TRUE(msg.has_value()) << msg.error().Text();
  EXPECT_EQ(msg->subject(), "pubsub/x/1/y");
  auto again = b.Build();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), "no message properties set");
}

TEST(MessageBuilderTest, CreationTimeDefaultsToBuildTime) {
  auto before = std::chrono::system_clock::now();
  auto msg = Envelope().WithPayload(dynamic::Map{}).Build();
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(msg.has_value());
  // The message holds its time in whole milliseconds, so the bounds are cut the same way. With
  // before at 100.7 ms and a build at 100.9 ms the message says 100, which an uncut lower bound
  // would reject.
  auto ms = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  EXPECT_GE(msg->creation_time().milliseconds(), ms(before));
  EXPECT_LE(msg->creation_time().milliseconds(), ms(after));

  auto fixed = std::chrono::system_clock::time_point(1700000000123ms);
  auto set = Envelope().WithCreationTimestamp(fixed).WithPayload(dynamic::Map{}).Build();
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->creation_time().milliseconds(), 1700000000123);
}

// The wire form a receiver sees: every AMQP type exactly as intended.
TEST(MessageBuilderTest, EnvelopeDecodesWithIntendedAMQPTypes) {
  // The C++ type of each literal decides the wire type: 1.5f arrives as FLOAT, where a plain 1.5
  // would be a DOUBLE.
  dynamic::Map body{{"value", 1.5f}, {"name", "x"}, {"flags", dynamic::List{uint8_t{1}, true}}};
  auto built = Envelope()
                   .WithTTL(10min)
                   .WithPriority(kNormalMessagePriority)
                   .WithDurability(true)
                   .WithProperty("x-generated-by", "tovri_vexa")
                   .WithProperty("sequence", int64_t{7})
                   .WithProperty("designation", uint16_t{8})
                   .WithProperty("designation", uint16_t{4711})
                   .WithPayload(body)
                   .Build();
  ASSERT_TRUE(built.has_value()) << built.error().Text();
  proton::message msg = WireCopy(*built);

  EXPECT_EQ(msg.to(), "pubsub/x/1/y");
  // 10 min is 10 * 60 * 1000 = 600000 ms.
  EXPECT_EQ(msg.ttl().milliseconds(), 600000);
  EXPECT_EQ(msg.priority(), 4);
  EXPECT_TRUE(msg.durable());
  const auto& props = msg.properties();
  EXPECT_EQ(props.get("x-generated-by").type(), proton::STRING);
  EXPECT_EQ(props.get("sequence").type(), proton::LONG);
  EXPECT_EQ(props.get("designation").type(), proton::USHORT);
  EXPECT_EQ(proton::get<uint16_t>(props.get("designation")), 4711);  // the second value wins

  // A map payload arrives as the single item of a list, so a receiver has to unwrap it first.
  ASSERT_EQ(msg.body().type(), proton::LIST);
  auto items = proton::get<std::vector<proton::value>>(msg.body());
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].type(), proton::MAP);
  // Read as a vector of pairs, the map keeps its wire order, so entries can be checked by index.
  // That order is the one body was written in (value, name, flags), not the sorted one.
  auto entries = proton::get<std::vector<std::pair<proton::value, proton::value>>>(items[0]);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first.type(), proton::STRING);  // keys stay strings, not symbols
  EXPECT_EQ(proton::get<std::string>(entries[0].first), "value");
  EXPECT_EQ(entries[0].second.type(), proton::FLOAT);
  EXPECT_EQ(entries[1].second.type(), proton::STRING);
  ASSERT_EQ(entries[2].second.type(), proton::LIST);  // a list of plain values is no array
  auto flags = proton::get<std::vector<proton::value>>(entries[2].second);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[0].type(), proton::UBYTE);
  EXPECT_EQ(flags[1].type(), proton::BOOLEAN);
}

TEST(MessageBuilderTest, EveryValueKindKeepsItsAMQPType) {
  dynamic::Uuid uuid;
  uuid.data[0] = 1;
  std::vector<std::pair<dynamic::Value, proton::type_id>> kinds = {
      {dynamic::Null{}, proton::NULL_TYPE},
      {true, proton::BOOLEAN},
      {int8_t{-1}, proton::BYTE},
      {int16_t{-1}, proton::SHORT},
      {int32_t{-1}, proton::INT},
      {int64_t{-1}, proton::LONG},
      {uint8_t{1}, proton::UBYTE},
      {uint16_t{1}, proton::USHORT},
      {uint32_t{1}, proton::UINT},
      {uint64_t{1}, proton::ULONG},
      {1.0f, proton::FLOAT},
      {1.0, proton::DOUBLE},
      {"t", proton::STRING},
      {dynamic::Bytes{{1, 2}}, proton::BINARY},
      {uuid, proton::UUID},
      {dynamic::List{}, proton::LIST},
      {dynamic::Map{}, proton::MAP}};
  dynamic::List list;
  // Item i of the list is kinds[i], which the loop below relies on.
  for (const auto& [v, type] : kinds) list.push_back(v);
  auto built = Envelope().WithPayload(list).Build();
  ASSERT_TRUE(built.has_value());
  proton::message msg = WireCopy(*built);
  auto items =
      proton::get<std::vector<proton::value>>(msg.body());  // a list payload stays as it is
  ASSERT_EQ(items.size(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(items[i].type(), kinds[i].second) << i;
    // A simple value also keeps its value: the one of its scalar.
    if (auto scalar = ToAMQPScalar(kinds[i].first)) {
      EXPECT_EQ(items[i], proton::value(*scalar)) << i;
    }
  }
}

// The JSON text is sent unparsed as one string, neither turned into a map nor wrapped in a list.
TEST(MessageBuilderTest, JSONPayloadIsStringWithContentType) {
  auto built = Envelope().WithJSONPayload(R"({"a":1})").Build();
  ASSERT_TRUE(built.has_value());
  proton::message msg = WireCopy(*built);
  EXPECT_EQ(msg.content_type(), "application/json");
  EXPECT_EQ(msg.body().type(), proton::STRING);
  EXPECT_EQ(proton::get<std::string>(msg.body()), R"({"a":1})");
}

}  // namespace
}  // namespace amqp_connection
