/*
 * Runs a Sender against FakeShore's connection and recorder and checks what comes out: the AMQP
 * envelope and body, the outcome, the metric record and the log lines. MessageOf builds the input,
 * and the tests go through the kinds with case tables or kKinds. A blocking send returns its
 * outcome; a started one hands it to a callback, which the fake connection runs before Start
 * returns unless HoldAsyncSends was called first. The table tests make a new FakeShore for each
 * run, so that recorded sends do not mix.
 */
#include "internal/shore/sender.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/from_amqp_value.h"
#include "components/logger/testing/captured_log.h"
#include "components/message_format/builders/timestamp.h"
#include "internal/shore/testing/fake_shore.h"

namespace shore {
namespace {

using namespace std::chrono_literals;
using amqp_connection::FromAMQPValue;
using amqp_connection::HasEnvelope;
using amqp_connection::WireCopy;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

// The loops over kinds run on this list, which is kept by hand: a kind left out here goes untested
// there.
constexpr Kind kKinds[] = {Kind::kMeasurements, Kind::kCounters, Kind::kEvent, Kind::kOpenEvents};

// The same instant as the text in kBody and the one expected from CreatedText: sys_days counts in
// UTC, so this is 10:00:00.250Z. The 250 ms show that fractions of a second are kept.
const std::chrono::system_clock::time_point kCreated =
    std::chrono::sys_days{std::chrono::May / 1 / 2024} + 10h + 250ms;

const Map kBody{{"created", "2024-05-01T10:00:00.250Z"}};

// MessageOf is a message of the kind with the payload kBody, as a list for the kinds whose
// services build one and as a map for the others.
Message MessageOf(Kind kind, base::Result<Value> payload = Value()) {
  // A null payload, the default, asks for the usual body. A failed result is false here and passes
  // through unchanged, so the sender meets the error itself.
  if (payload && payload->IsNull()) {
    payload =
        kind == Kind::kMeasurements || kind == Kind::kCounters ? Value(List{kBody}) : Value(kBody);
  }
  return Message{.kind = kind,
                 .sequence_number = -9,
                 .created = kCreated,
                 .payload = std::move(payload),
                 .start = std::chrono::steady_clock::now(),
                 .enumeration = "enum-1",
                 .log_fields = {{"eventCode", "E-1"}}};
}

std::string KindName(Kind kind) { return fmt::format("kind {}", static_cast<int>(kind)); }

TEST(SenderTest, PutsEachKindInItsEnvelope) {
  struct Case {
    Kind kind;
    std::string link;
    std::string address;
    std::chrono::milliseconds ttl;
    bool durable;
    std::vector<std::pair<std::string, Value>> properties;
  };
  // The numbers are written with their types: the sequence is signed, so -9 keeps its sign, and
  // the designation is the rolling-stock number "815" turned into an unsigned 16-bit number.
  const std::vector<std::pair<std::string, Value>> common = {
      {"x-generated-by", "tovri_vexa"}, {"sequence", int64_t{-9}}, {"designation", uint16_t{815}}};
  auto with = [&common](std::vector<std::pair<std::string, Value>> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return more;
  };
  // Both event kinds share a link, an address and a time to live; the property tovri-message-type
  // tells them apart.
  const std::vector<Case> cases = {
      {Kind::kMeasurements, "quba-tovri-vexa-measurements",
       "pubsub/zelk/toshore/815/tovri/measurements.v1", 72h, false, common},
      {Kind::kCounters, "quba-tovri-vexa-counters", "pubsub/zelk/toshore/815/tovri/counters.v1", 3h,
       false, common},
      {Kind::kEvent, "quba-tovri-vexa-events", "pubsub/zelk/toshore/815/tovri/events.v1", 7 * 24h,
       true, with({{"tovri-message-type", "event"}})},
      {Kind::kOpenEvents, "quba-tovri-vexa-events", "pubsub/zelk/toshore/815/tovri/events.v1",
       7 * 24h, true, with({{"tovri-message-type", "openevents"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    FakeShore shore("815");
    ASSERT_TRUE(shore.sender.Send(base::Context::Background(), MessageOf(c.kind)).Ok());
    const auto sent = shore.connection.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].async);
    EXPECT_TRUE(HasEnvelope(sent[0], {.link = c.link,
                                      .address = c.address,
                                      .durability = amqp_connection::Durability::kUnsettledState,
                                      .ttl = c.ttl,
                                      .durable = c.durable,
                                      .properties = c.properties}));
    ASSERT_TRUE(sent[0].options.has_value());
    EXPECT_TRUE(sent[0].options->capabilities.empty());
    const proton::message m = WireCopy(sent[0].message);
    EXPECT_EQ(amqp_connection::CreatedText(m), "2024-05-01T10:00:00.250Z");
    // A list body stays as it is; a map becomes a list of one map.
    EXPECT_EQ(FromAMQPValue(m.body()), Value(List{kBody}));
  }
}

TEST(SenderTest, StartsWithoutBlockingAndReportsWhenTheSendEnds) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    // Debug level, since a successful send of counters or an event logs its line there; a higher
    // level would hide a line logged too early.
    logger::CapturedLog log(logger::Level::kDebug);
    FakeShore shore;
    // Has to come before Start: otherwise the fake ends the send inside Start, and there is no
    // moment at which the outcome is still open.
    shore.connection.HoldAsyncSends();
    ASSERT_TRUE(shore.sender.CanStart(kind));
    std::vector<base::Error> outcomes;
    shore.sender.Start(base::Context::Background(), MessageOf(kind),
                       [&outcomes](const base::Error& err) { outcomes.push_back(err); });
    const auto sent = shore.connection.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].async);
    // Nothing is told, logged or counted before the outcome is known.
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(shore.recorder.Sends().empty());
    EXPECT_TRUE(log.Entries().empty());

    ASSERT_EQ(shore.connection.FinishHeldSends(), 1u);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].Ok());
    ASSERT_EQ(shore.recorder.Sends().size(), 1u);
    EXPECT_EQ(shore.recorder.Sends()[0].label, "sent_ok");
  }
}

TEST(SenderTest, CannotStartWhenTheLinkCannotSendAtOnce) {
  FakeShore shore;
  shore.connection.SetCanSendAsync(false);
  for (Kind kind : kKinds) EXPECT_FALSE(shore.sender.CanStart(kind)) << KindName(kind);
}

// Blocking or not, every send is counted once with its outcome, and the error is what went
// wrong, the connection's unchanged.
TEST(SenderTest, CountsEverySendOnceAndGivesItsErrorUnchanged) {
  const base::Error send_err =
      base::Errorf("{}: send {}", amqp_connection::ErrSend, base::Error::New("link detached"));
  const base::Error payload_err = base::Error::New("failed to convert all counters");
  struct Case {
    std::string name;
    std::string rolling_stock_number;
    base::Error connection_err;
    base::Error payload_err;
    // Messages that reach the fake connection: 1 even when it answers with an error, 0 when the
    // sender gives up before.
    size_t sends;
  };
  // 65536 is one more than an unsigned 16-bit designation can hold (65535), so that case fails in
  // the sender without any injected error.
  const std::vector<Case> cases = {
      {"sent", "4711", {}, {}, 1},
      {"send fails", "4711", send_err, {}, 1},
      {"no connection", "4711", amqp_connection::ErrNoConnection, {}, 1},
      {"destroyed", "4711", amqp_connection::ErrDestroyed, {}, 1},
      {"no payload", "4711", {}, payload_err, 0},
      {"no unsigned short", "65536", {}, {}, 0},
  };
  const std::map<Kind, std::pair<std::string, std::string>> metric = {
      {Kind::kMeasurements, {"pubsub/zelk/toshore/{}/tovri/measurements.v1", "measurements"}},
      {Kind::kCounters, {"pubsub/zelk/toshore/{}/tovri/counters.v1", "counters"}},
      {Kind::kEvent, {"pubsub/zelk/toshore/{}/tovri/events.v1", "events"}},
      {Kind::kOpenEvents, {"pubsub/zelk/toshore/{}/tovri/events.v1", "openevents"}},
  };
  for (bool blocking : {true, false}) {
    for (Kind kind : kKinds) {
      for (const Case& c : cases) {
        SCOPED_TRACE(
            fmt::format("{}, {}, {}", c.name, KindName(kind), blocking ? "Send" : "Start"));
        FakeShore shore(c.rolling_stock_number);
        shore.connection.SetSendError(c.connection_err);
        Message message =
            c.payload_err ? MessageOf(kind, base::Fail(c.payload_err)) : MessageOf(kind);
        std::vector<base::Error> outcomes;
        if (blocking) {
          outcomes.push_back(shore.sender.Send(base::Context::Background(), std::move(message)));
        } else {
          shore.sender.Start(base::Context::Background(), std::move(message),
                             [&outcomes](const base::Error& err) { outcomes.push_back(err); });
        }
        // Holds for Start too, because no sends are held here and the callback has run by now.
        ASSERT_EQ(outcomes.size(), 1u);
        const base::Error& err = outcomes[0];
        if (c.payload_err) {
          EXPECT_TRUE(err.Same(c.payload_err)) << err.Text();
        }
        if (c.connection_err) {
          EXPECT_TRUE(err.Same(c.connection_err)) << err.Text();
        }
        // Picks out the 65536 case, the one without a send and without an injected payload error.
        // Its error names the number and is no ErrSend, as the connection was not asked.
        if (c.sends == 0 && !c.payload_err) {
          EXPECT_THAT(err.Text(), testing::HasSubstr("65536"));
          EXPECT_FALSE(base::Is(err, amqp_connection::ErrSend));
        }
        // The count of sends is needed for the 65536 case: both injected errors are empty there,
        // yet the outcome is a failure.
        const bool ok = !c.connection_err && !c.payload_err && c.sends == 1;
        EXPECT_EQ(err.Ok(), ok);
        EXPECT_EQ(shore.connection.Sent().size(), c.sends);

        const auto recorded = shore.recorder.Sends();
        // One record even where nothing reached the connection, so a message that cannot be built
        // still shows up as sent_nok.
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].prefix, metrics::Prefix::kToZELK);
        // The pattern comes from the map at run time, hence fmt::runtime. In the 65536 case the
        // address still carries the number, as in pubsub/zelk/toshore/65536/tovri/counters.v1.
        EXPECT_EQ(recorded[0].address,
                  fmt::format(fmt::runtime(metric.at(kind).first), c.rolling_stock_number));
        EXPECT_EQ(recorded[0].message_type, metric.at(kind).second);
        EXPECT_EQ(recorded[0].label, ok ? "sent_ok" : "sent_nok");
        EXPECT_EQ(recorded[0].direction, "tx");
      }
    }
  }
}

// Line is "level: message" and the entry's fields as key=value, in order.
std::string Line(const logger::Entry& e) {
  std::string line = fmt::format("{}: {}", logger::LevelName(e.level), e.message);
  for (const logger::Field& f : e.fields) {
    // The value is a variant; the generic lambda formats whichever type it holds, so a new field
    // type has to be formattable by fmt.
    std::visit([&](const auto& v) { line += fmt::format(" {}={}", f.key, v); }, f.value);
  }
  return line;
}

// Each kind logs the lines that its service has always logged, and names the caller.
TEST(SenderTest, LogsTheLinesOfEachKind) {
  struct Case {
    Kind kind;
    std::vector<std::string> sent;    // at debug level
    std::vector<std::string> failed;  // with the connection's error "boom"
  };
  // Open events stay silent both ways, and measurements log failures alone. The failure line of
  // measurements has the enumeration in its message, the one of counters has it as a field.
  const std::vector<Case> cases = {
      {Kind::kMeasurements,
       {},
       {"error: failed to send amqp message for enumeration: enum-1 rsuNumber=4711 error=boom"}},
      {Kind::kCounters,
       {"debug: successfully sent counters over amqp rsuNumber=4711 enumeration=enum-1"},
       {"error: failed to send counters over amqp rsuNumber=4711 enumeration=enum-1 error=boom"}},
      {Kind::kEvent,
       {"debug: successfully sent event over amqp rsuNumber=4711 eventCode=E-1"},
       {"error: failed to send event over amqp rsuNumber=4711 eventCode=E-1 error=boom"}},
      {Kind::kOpenEvents, {}, {}},
  };
  for (const Case& c : cases) {
    for (bool fails : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", KindName(c.kind), fails ? "failed" : "sent"));
      logger::CapturedLog log(logger::Level::kDebug);
      logger::SetReportCaller(true);
      FakeShore shore;
      if (fails) shore.connection.SetSendError(base::Error::New("boom"));
      // The call has to stay on the very next line: the entries must name the line of Send's
      // caller, and this computes it from its own position.
      const int line = __LINE__ + 1;
      (void)shore.sender.Send(base::Context::Background(), MessageOf(c.kind));
      std::vector<std::string> lines;
      for (const logger::Entry& e : log.Entries()) {
        lines.push_back(Line(e));
        EXPECT_THAT(e.file, testing::EndsWith(fmt::format("sender_test.cpp:{}", line)));
      }
      EXPECT_EQ(lines, fails ? c.failed : c.sent);
    }
  }
  // Without debug lines, a success logs nothing.
  logger::CapturedLog log(logger::Level::kInfo);
  FakeShore shore;
  // One shore serves all kinds here, since the log is what counts. The debug lines of counters and
  // events fall below the info level.
  for (Kind kind : kKinds) {
    ASSERT_TRUE(shore.sender.Send(base::Context::Background(), MessageOf(kind)).Ok());
  }
  EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
}  // namespace shore
