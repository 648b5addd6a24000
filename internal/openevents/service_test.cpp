/*
 * Runs the service against a fake shore and checks the messages that reach its connection. The
 * tests cover the content of the body, the envelope, the errors that come back, and the agreement
 * between the blocking and non-blocking ways of sending. Each test builds its own FakeShore, so
 * sent messages and set errors do not carry over from one to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"
#include "internal/openevents/service_impl.h"
#include "internal/shore/testing/fake_shore.h"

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

// 10:00:00.250 on 1 May 2024; the milliseconds show that the text form keeps them.
const builders::Instant kStart = sys_days{2024y / May / 1} + 10h + 250ms;

// BodyMap is the one map of the sent body, checking that the body is a list of one map.
Map BodyMap(const proton::message& m) {
  Value body = FromAMQPValue(m.body());
  const List* list = body.Get<List>();
  // The size is checked before the element is read. ADD_FAILURE marks the test as failed without
  // ending it, so an empty map goes back to the caller.
  if (list == nullptr || list->size() != 1 || !(*list)[0].Holds<Map>()) {
    ADD_FAILURE() << "body is not a list of one map";
    return {};
  }
  return *(*list)[0].Get<Map>();
}

TEST(OpenEventsServiceTest, SendsOneEntryPerCodeWithItsLastStart) {
  shore::FakeShore shore;
  ServiceImpl service = NewService(shore.sender);
  // A comes twice, first with a start and then without. The later one wins, so A is expected
  // without "opened"; C starts one second after kStart, which gives 10:00:01.250.
  const std::vector<ActiveEvent> active = {
      {"A", kStart}, {"B", std::nullopt}, {"A", std::nullopt}, {"C", kStart + 1s}};
  ASSERT_TRUE(service.HandleOpenEvent(base::Context::Background(), "dev-1", 5, active).Ok());
  const auto sent = shore.connection.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const proton::message m = WireCopy(sent[0].message);
  const Map body = BodyMap(m);
  // The entries are read by position below, so the count must hold first.
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[1], (std::pair<Value, Value>{"reported_by", "dev-1"}));
  EXPECT_EQ(body[0].first, Value("created"));
  EXPECT_EQ(body[0].second, Value(CreatedText(m)));
  EXPECT_EQ(body[2].first, Value("events"));
  // The order of the events is left open; what matters is one entry per code.
  EXPECT_THAT(*body[2].second.Get<List>(),
              testing::UnorderedElementsAre(
                  Value(Map{{"code", "A"}}), Value(Map{{"code", "B"}}),
                  Value(Map{{"code", "C"}, {"opened", "2024-05-01T10:00:01.250Z"}})));
}

TEST(OpenEventsServiceTest, SendsAnEmptyEventsListAsADurableOpenEventsMessage) {
  shore::FakeShore shore("0");
  ServiceImpl service = NewService(shore.sender);
  // With no events the message still goes out, and its "events" is an empty list rather than
  // absent.
  ASSERT_TRUE(service.HandleOpenEvent(base::Context::Background(), "dev", 77, {}).Ok());
  const auto sent = shore.connection.Sent();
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
  shore::FakeShore down("12");
  down.connection.SetSendError(amqp_connection::ErrNoConnection);
  base::Error err =
      NewService(down.sender).HandleOpenEvent(base::Context::Background(), "d", 1, {});
  EXPECT_TRUE(base::Is(err, amqp_connection::ErrNoConnection));

  // The designation travels as a uint16_t, whose largest value is 65535, so 70000 does not fit and
  // the call fails before anything is sent.
  shore::FakeShore shore("70000");
  err = NewService(shore.sender).HandleOpenEvent(base::Context::Background(), "d", 1, {});
  EXPECT_TRUE(err);
  EXPECT_TRUE(shore.connection.Sent().empty());
}

// Starting an open-events message without blocking ends as handling it does.
TEST(OpenEventsServiceTest, StartingEndsAsHandling) {
  const std::vector<ActiveEvent> active = {{"A", kStart}, {"B", std::nullopt}};
  // No error, an error wrapped around another, and a bare one: both ways must treat each alike.
  for (const base::Error& send_err :
       {base::Error(), base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("x")),
        base::Error(amqp_connection::ErrDestroyed)}) {
    SCOPED_TRACE(send_err.Text());
    // Separate shores let the two lists of sends be compared whole.
    shore::FakeShore handled_shore;
    shore::FakeShore started_shore;
    handled_shore.connection.SetSendError(send_err);
    started_shore.connection.SetSendError(send_err);
    const auto ctx = base::Context::Background();
    base::Error want = NewService(handled_shore.sender).HandleOpenEvent(ctx, "dev", 5, active);
    std::vector<base::Error> got;
    ASSERT_TRUE(NewService(started_shore.sender)
                    .StartOpenEvent(ctx, "dev", 5, active,
                                    [&got](const base::Error& err) { got.push_back(err); }));
    // done must have run exactly once by now, with the outcome that handling gives.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text(), want.Text());
    if (send_err) {
      EXPECT_TRUE(got[0].Same(send_err));
    } else {
      EXPECT_TRUE(got[0].Ok());
    }
    EXPECT_TRUE(amqp_connection::SameSends(started_shore.connection.Sent(),
                                           handled_shore.connection.Sent()));
    ASSERT_EQ(started_shore.recorder.Sends().size(), 1u);
    EXPECT_EQ(started_shore.recorder.Sends()[0].label, send_err ? "sent_nok" : "sent_ok");
  }
  // When the connection cannot send at once, starting is refused: done stays uncalled and nothing
  // is sent.
  shore::FakeShore shore;
  shore.connection.SetCanSendAsync(false);
  EXPECT_FALSE(NewService(shore.sender)
                   .StartOpenEvent(base::Context::Background(), "dev", 5, active,
                                   [](const base::Error&) { ADD_FAILURE() << "called"; }));
  EXPECT_TRUE(shore.connection.Sent().empty());
}

}  // namespace
}  // namespace openevents
