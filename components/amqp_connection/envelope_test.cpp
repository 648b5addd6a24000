// The envelope check of the test support: a difference in any part of the envelope fails it.
#include "components/amqp_connection/testing/envelope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "components/amqp_connection/message_builder.h"

namespace amqp_connection {
namespace {

using namespace std::chrono_literals;

const Envelope kWant{.link = "link",
                     .address = "pubsub/a",
                     .durability = Durability::kUnsettledState,
                     .ttl = 3h,
                     .durable = true,
                     .properties = {{"sequence", int64_t{7}}, {"kind", "event"}}};

FakeConnection::SentMessage SentMessage() {
  MessageBuilder b;
  b.WithTo("pubsub/a")
      .WithSubject("pubsub/a")
      .WithPriority(4)
      .WithTTL(3h)
      .WithDurability(true)
      .WithProperty("sequence", int64_t{7})
      .WithProperty("kind", "event")
      .WithPayload(dynamic::List{});
  auto message = b.Build();
  EXPECT_TRUE(message.has_value());
  SenderOptions options{.name = "link",
                        .capabilities = {},
                        .source_durability = Durability::kUnsettledState,
                        .target_durability = Durability::kUnsettledState};
  return {"link", "pubsub/a", message.value_or(proton::message()), options};
}

TEST(EnvelopeTest, NamesEveryDifference) {
  EXPECT_TRUE(HasEnvelope(SentMessage(), kWant));

  struct Case {
    std::string name;
    std::function<void(FakeConnection::SentMessage&)> change;
    std::string want;  // in the failure message
  };
  const std::vector<Case> cases = {
      {"link", [](auto& s) { s.name = "other"; }, "link name: other, want link"},
      {"no options", [](auto& s) { s.options.reset(); }, "sent without sender options"},
      {"target durability", [](auto& s) { s.options->target_durability = Durability::kNone; },
       "target durability: 0, want 2"},
      {"subject", [](auto& s) { s.message.subject("x"); }, "subject: x, want pubsub/a"},
      {"priority", [](auto& s) { s.message.priority(9); }, "priority: 9, want 4"},
      {"ttl", [](auto& s) { s.message.ttl(proton::duration(5)); }, "ttl in ms: 5, want 10800000"},
      {"durable", [](auto& s) { s.message.durable(false); }, "durable: false, want true"},
      {"property type", [](auto& s) { s.message.properties().put("sequence", int32_t{7}); },
       "application property sequence: int32 7, want int64 7"},
      {"missing property", [](auto& s) { s.message.properties().erase("kind"); },
       "application property kind missing"},
      {"extra property", [](auto& s) { s.message.properties().put("x", 1); },
       "number of application properties: 3, want 2"},
  };
  for (const Case& c : cases) {
    FakeConnection::SentMessage sent = SentMessage();
    c.change(sent);
    testing::AssertionResult got = HasEnvelope(sent, kWant);
    EXPECT_FALSE(got) << c.name;
    EXPECT_THAT(got.message(), testing::HasSubstr(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace amqp_connection
