#include "internal/events/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"
#include "components/message_format/builders/timestamp.h"

namespace events {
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
const builders::Instant kEnd = kStart + 90s + 1500us;
const builders::Instant kZero = sys_days{year{1} / January / 1};

TEST(EventsServiceTest, SendsTheEventBodyForEachShapeOfDocument) {
  struct Case {
    std::string name;
    std::optional<builders::Instant> end;
    builders::Instant start;
    std::optional<GPS> gps;
    Map extra;  // the keys after "created"
  };
  const Map gnss{
      {"latitude", 52.1f}, {"longitude", -4.5f}, {"measured", "2024-05-01T10:00:00.250Z"}};
  const std::vector<Case> cases = {
      {"start only", std::nullopt, kStart, std::nullopt, {}},
      {"with position", std::nullopt, kStart, NewGPS(52.1f, -4.5f, kStart), {{"gnss", gnss}}},
      {"end without start", kEnd, kZero, std::nullopt, {{"closed", "2024-05-01T10:01:30.251Z"}}},
  };
  for (const Case& c : cases) {
    amqp_connection::FakeConnection conn;
    Service service = NewService(conn, "4711");
    base::Error err =
        service.HandleEvent(base::Context::Background(), "E-42", "", 9, c.end, c.start, c.gps);
    ASSERT_TRUE(err.Ok()) << c.name << ": " << err.Text();
    const auto sent = conn.Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const proton::message m = WireCopy(sent[0].message);

    Map want{{"code", "E-42"},
             {"reported_by", "VEXA"},
             {"category", ""},
             {"opened", builders::TimestampText(c.start)},
             {"created", CreatedText(m)}};
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(FromAMQPValue(m.body()), Value(List{want})) << c.name;
  }
}

TEST(EventsServiceTest, SendsADurableSevenDayMessageOnTheEventsLink) {
  amqp_connection::FakeConnection conn;
  Service service = NewService(conn, "65535");
  ASSERT_TRUE(service
                  .HandleEvent(base::Context::Background(), "E", "c", -3, std::nullopt, kStart,
                               std::nullopt)
                  .Ok());
  const auto sent = conn.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(HasEnvelope(sent[0], {.link = "quba-tovri-vexa-events",
                                    .address = "pubsub/zelk/toshore/65535/tovri/events.v1",
                                    .durability = amqp_connection::Durability::kUnsettledState,
                                    .ttl = days(7),
                                    .durable = true,
                                    .properties = {{"x-generated-by", "tovri_vexa"},
                                                   {"sequence", int64_t{-3}},
                                                   {"designation", uint16_t{65535}},
                                                   {"tovri-message-type", "event"}}}));
  ASSERT_TRUE(sent[0].options.has_value());
  EXPECT_TRUE(sent[0].options->capabilities.empty());
}

TEST(EventsServiceTest, ReturnsTheConnectionErrorUnchanged) {
  amqp_connection::FakeConnection conn;
  base::Error send_err = base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("boom"));
  conn.SetSendError(send_err);
  Service service = NewService(conn, "1");
  base::Error err = service.HandleEvent(base::Context::Background(), "E", "c", 1, std::nullopt,
                                        kStart, std::nullopt);
  EXPECT_TRUE(err.Same(send_err));
  EXPECT_TRUE(base::Is(err, amqp_connection::ErrSend));
}

TEST(EventsServiceTest, SendsNothingForARollingStockNumberOutsideSixteenBits) {
  for (const char* number : {"65536", "12a", "-1", "", " 1"}) {
    amqp_connection::FakeConnection conn;
    Service service = NewService(conn, number);
    base::Error err = service.HandleEvent(base::Context::Background(), "E", "c", 1, std::nullopt,
                                          kStart, std::nullopt);
    EXPECT_TRUE(err) << number;
    EXPECT_FALSE(base::Is(err, amqp_connection::ErrSend)) << number;
    EXPECT_TRUE(conn.Sent().empty()) << number;
  }
}

}  // namespace
}  // namespace events
