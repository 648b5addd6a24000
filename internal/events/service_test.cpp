/*
 * Runs ServiceImpl against a fake shore whose connection records what is sent, and compares the
 * recorded messages, envelopes and errors with the expected ones. A test builds a FakeShore, makes
 * the service from its sender, calls it and then reads the fake; a send error has to be set before
 * the call it is to affect. HandleEvent is checked first for body, envelope and failures.
 * StartEvent is then checked against it, by running both on separate fakes with the same input.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"
#include "components/message_format/builders/timestamp.h"
#include "internal/events/service_impl.h"
#include "internal/shore/testing/fake_shore.h"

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

// The 250 ms make the fraction of a second visible in the expected texts, such as "10:00:00.250Z"
// for the position.
const builders::Instant kStart = sys_days{2024y / May / 1} + 10h + 250ms;
// 10:00:00.250 plus 90 s and 1.5 ms is 10:01:30.2515. The expected "closed" text ends in .251Z, so
// digits below a millisecond are cut off, not rounded up.
const builders::Instant kEnd = kStart + 90s + 1500us;
// The first instant of year 1 plays the part of a missing start. The case that uses it still
// expects an "opened" key holding this instant's text.
const builders::Instant kZero = sys_days{year{1} / January / 1};

TEST(EventsServiceTest, SendsTheEventBodyForEachShapeOfDocument) {
  struct Case {
    std::string name;
    std::optional<builders::Instant> end;
    builders::Instant start;
    std::optional<GPS> gps;
    Map extra;  // the keys after "created"
  };
  // The literals are float because 52.1 has no exact binary form: the nearest float and the
  // nearest double are different numbers.
  const Map gnss{
      {"latitude", 52.1f}, {"longitude", -4.5f}, {"measured", "2024-05-01T10:00:00.250Z"}};
  // Optional arguments add keys only when given: without an end there is no "closed", and without
  // a position no "gnss".
  const std::vector<Case> cases = {
      {"start only", std::nullopt, kStart, std::nullopt, {}},
      {"with position", std::nullopt, kStart, NewGPS(52.1f, -4.5f, kStart), {{"gnss", gnss}}},
      {"end without start", kEnd, kZero, std::nullopt, {{"closed", "2024-05-01T10:01:30.251Z"}}},
  };
  for (const Case& c : cases) {
    shore::FakeShore shore;
    ServiceImpl service = NewService(shore.sender);
    // The empty category must still arrive as a key with an empty text. The sequence number 9 is
    // not expected in the body; it travels as a message property.
    base::Error err =
        service.HandleEvent(base::Context::Background(), "E-42", "", 9, c.end, c.start, c.gps);
    ASSERT_TRUE(err.Ok()) << c.name << ": " << err.Text();
    const auto sent = shore.connection.Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const proton::message m = WireCopy(sent[0].message);

    // The creation time is taken from the message itself, so the comparison does not depend on
    // when the test runs.
    Map want{{"code", "E-42"},
             {"reported_by", "VEXA"},
             {"category", ""},
             {"opened", builders::TimestampText(c.start)},
             {"created", CreatedText(m)}};
    // The extra keys are appended, so they stand after "created". The whole body is a list holding
    // this single map.
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(FromAMQPValue(m.body()), Value(List{want})) << c.name;
  }
}

TEST(EventsServiceTest, SendsADurableSevenDayMessageOnTheEventsLink) {
  // 65535 is the largest number that fits sixteen bits. It is expected twice below: as text in the
  // address and as a uint16_t in "designation".
  shore::FakeShore shore("65535");
  ServiceImpl service = NewService(shore.sender);
  // The negative sequence number shows that the property is a signed 64-bit integer and passes
  // through unchanged.
  ASSERT_TRUE(service
                  .HandleEvent(base::Context::Background(), "E", "c", -3, std::nullopt, kStart,
                               std::nullopt)
                  .Ok());
  const auto sent = shore.connection.Sent();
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
  // The options must be present and yet name no capabilities; the assertion also guards the access
  // that follows.
  ASSERT_TRUE(sent[0].options.has_value());
  EXPECT_TRUE(sent[0].options->capabilities.empty());
}

TEST(EventsServiceTest, ReturnsTheConnectionErrorUnchanged) {
  shore::FakeShore shore("1");
  // The error wraps ErrSend, so the Is check below would also hold if the service wrapped it once
  // more. Same is the stricter check that the very error set here comes back.
  base::Error send_err = base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("boom"));
  shore.connection.SetSendError(send_err);
  ServiceImpl service = NewService(shore.sender);
  base::Error err = service.HandleEvent(base::Context::Background(), "E", "c", 1, std::nullopt,
                                        kStart, std::nullopt);
  EXPECT_TRUE(err.Same(send_err));
  EXPECT_TRUE(base::Is(err, amqp_connection::ErrSend));
}

TEST(EventsServiceTest, SendsNothingForARollingStockNumberOutsideSixteenBits) {
  // One above the sixteen-bit range, trailing letters, a negative number, no digits and a leading
  // blank. Parsers in the style of strtol accept "12a" and " 1", so these two pin down that the
  // whole text must be digits.
  for (const char* number : {"65536", "12a", "-1", "", " 1"}) {
    shore::FakeShore shore(number);
    ServiceImpl service = NewService(shore.sender);
    base::Error err = service.HandleEvent(base::Context::Background(), "E", "c", 1, std::nullopt,
                                          kStart, std::nullopt);
    EXPECT_TRUE(err) << number;
    // The failure must not look like a send failure, since the connection was never asked to send.
    EXPECT_FALSE(base::Is(err, amqp_connection::ErrSend)) << number;
    EXPECT_TRUE(shore.connection.Sent().empty()) << number;
  }
}

// Starting an event without blocking ends as handling it does: same outcome, same sends, and
// the same log lines and counts.
TEST(EventsServiceTest, StartingEndsAsHandling) {
  struct Case {
    std::string name;
    std::string rsu;
    base::Error send_err;
  };
  // The last case sets no send error and still has to fail, because 65536 does not fit the
  // designation.
  const std::vector<Case> cases = {
      {"sent", "4711", {}},
      {"send fails", "4711",
       base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("link detached"))},
      {"no connection", "4711", amqp_connection::ErrNoConnection},
      {"designation too large", "65536", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two fakes keep the sends and the recorded outcomes of the two calls apart, so they can be
    // compared afterwards.
    shore::FakeShore handled_shore(c.rsu);
    shore::FakeShore started_shore(c.rsu);
    handled_shore.connection.SetSendError(c.send_err);
    started_shore.connection.SetSendError(c.send_err);
    const auto ctx = base::Context::Background();
    base::Error want = NewService(handled_shore.sender)
                           .HandleEvent(ctx, "E", "c", 3, kEnd, kStart, NewGPS(1, 2, kStart));
    std::vector<base::Error> got;
    // True means that StartEvent took the event over, not that it was sent: the failing cases
    // return true as well and report their error through the callback. The callback must have run
    // exactly once by the time got is checked.
    ASSERT_TRUE(NewService(started_shore.sender)
                    .StartEvent(ctx, "E", "c", 3, kEnd, kStart, NewGPS(1, 2, kStart),
                                [&got](const base::Error& err) { got.push_back(err); }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text(), want.Text());
    // Without an injected error there is no error object to compare by identity; the texts have
    // been compared already.
    if (c.send_err) {
      EXPECT_TRUE(got[0].Same(c.send_err));
    }
    const auto sent = started_shore.connection.Sent();
    EXPECT_TRUE(amqp_connection::SameSends(sent, handled_shore.connection.Sent()));
    // The loop also passes when nothing was sent.
    for (const auto& s : sent) EXPECT_TRUE(s.async);
    // One recorded outcome is expected in failing cases too, under the same label that HandleEvent
    // gives.
    ASSERT_EQ(started_shore.recorder.Sends().size(), 1u);
    EXPECT_EQ(started_shore.recorder.Sends()[0].label, handled_shore.recorder.Sends()[0].label);
  }
  // A link that cannot send at once leaves the event to HandleEvent.
  shore::FakeShore shore;
  // On a false return nothing may have been sent and the callback must stay uncalled; otherwise a
  // caller that falls back to HandleEvent would report the event twice.
  shore.connection.SetCanSendAsync(false);
  EXPECT_FALSE(NewService(shore.sender)
                   .StartEvent(base::Context::Background(), "E", "c", 3, std::nullopt, kStart,
                               std::nullopt,
                               [](const base::Error&) { ADD_FAILURE() << "called"; }));
  EXPECT_TRUE(shore.connection.Sent().empty());
}

}  // namespace
}  // namespace events
