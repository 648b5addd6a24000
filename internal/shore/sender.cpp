/*
 * Wraps a data service's message in an AMQP envelope, sends it over the shared connection and
 * reports the outcome to the log and the metrics recorder. Send and Start both build the envelope
 * first, and a build error skips the connection but is still reported. Send waits for the
 * connection's result, while Start hands the reporting and the caller's callback to the
 * asynchronous send. The message's kind selects the address, link, lifetime and log lines.
 * Building the envelope consumes the payload and preparing the report consumes the log fields, so
 * a message serves one send.
 */
#include "internal/shore/sender.h"

#include <fmt/format.h>

#include <utility>

#include "components/amqp_connection/message_builder.h"
#include "components/dynamic/parse.h"
#include "components/message_format/builders/addresses.h"

namespace shore {
namespace {

using std::chrono::hours;

// Lifetimes of the messages: a message that the broker has not delivered by then is dropped.
constexpr base::Duration kMeasurementsTTL = hours(72);
constexpr base::Duration kCountersTTL = hours(3);
constexpr base::Duration kEventsTTL = hours(7 * 24);

amqp_connection::SenderOptions LinkOptions(std::string_view link_name) {
  return {.name = std::string(link_name),
          .capabilities = {},
          .source_durability = amqp_connection::Durability::kUnsettledState,
          .target_durability = amqp_connection::Durability::kUnsettledState};
}

// MetricType is the message type under which the sends of the kind are counted.
std::string_view MetricType(Kind kind) {
  // With no default case, the empty result below is reached only by a value outside the four
  // enumerators.
  switch (kind) {
    case Kind::kMeasurements:
      return "measurements";
    case Kind::kCounters:
      return "counters";
    case Kind::kEvent:
      return "events";
    case Kind::kOpenEvents:
      return "openevents";
  }
  return {};
}

}  // namespace

// The designation and the routes read the member rolling_stock_number_, not the parameter, which
// has been moved from by then; the member must therefore stay declared before them. A number above
// 65535 leaves an error in designation_, yet construction still succeeds.
Sender::Sender(amqp_connection::Connection& connection, metrics::AMQPRecorder& recorder,
               std::string rolling_stock_number)
    : connection_(&connection),
      recorder_(&recorder),
      rolling_stock_number_(std::move(rolling_stock_number)),
      designation_(dynamic::ParseInteger<uint16_t>(rolling_stock_number_)),
      routes_{Route{builders::GetMeasurementsAddress(rolling_stock_number_),
                    LinkOptions(builders::kMeasurementsLinkName)},
              Route{builders::GetCountersAddress(rolling_stock_number_),
                    LinkOptions(builders::kCountersLinkName)},
              Route{builders::GetEventsAddress(rolling_stock_number_),
                    LinkOptions(builders::kEventsLinkName)}} {}

// The indexes follow the order of the routes in the constructor's initializer, so the two must
// change together.
const Sender::Route& Sender::RouteOf(Kind kind) const {
  switch (kind) {
    case Kind::kMeasurements:
      return routes_[0];
    case Kind::kCounters:
      return routes_[1];
    case Kind::kEvent:
    case Kind::kOpenEvents:
      break;
  }
  return routes_[2];
}

// The answer holds only for the moment of the call: Start does not check it again, and a link lost
// in between shows up as an error passed to done.
bool Sender::CanStart(Kind kind) const {
  return connection_->CanSendAsync(RouteOf(kind).options.name);
}

base::Result<proton::message> Sender::Envelope(Message& message) const {
  // The payload's error is checked first, so it is the one returned when the designation is bad as
  // well.
  if (!message.payload) return base::Fail(message.payload.error());
  if (!designation_) return base::Fail(designation_.error());
  const std::string& address = RouteOf(message.kind).address;
  amqp_connection::MessageBuilder envelope = amqp_connection::NewMessageBuilder();
  envelope.WithTo(address).WithSubject(address).WithCreationTimestamp(message.created);
  switch (message.kind) {
    case Kind::kMeasurements:
      envelope.WithTTL(kMeasurementsTTL).WithPriority(amqp_connection::kNormalMessagePriority);
      break;
    case Kind::kCounters:
      envelope.WithTTL(kCountersTTL).WithPriority(amqp_connection::kNormalMessagePriority);
      break;
    case Kind::kEvent:
    case Kind::kOpenEvents:
      // Only events and open events are marked durable; their lifetime is 7 * 24 = 168 hours.
      envelope.WithTTL(kEventsTTL)
          .WithPriority(amqp_connection::kNormalMessagePriority)
          .WithDurability(true);
      break;
  }
  envelope.WithProperty("x-generated-by", "tovri_vexa")
      .WithProperty("sequence", message.sequence_number)
      .WithProperty("designation", *designation_);
  if (message.kind == Kind::kEvent) envelope.WithProperty("tovri-message-type", "event");
  if (message.kind == Kind::kOpenEvents) envelope.WithProperty("tovri-message-type", "openevents");
  // The payload is moved out, but the kind, start time, enumeration and log fields stay intact for
  // OutcomeOf, which runs afterwards.
  return envelope.WithPayload(std::move(*message.payload)).Build();
}

Sender::Outcome Sender::OutcomeOf(Message& message, std::source_location loc) {
  return Outcome{.kind = message.kind,
                 .enumeration = message.enumeration,
                 .log_fields = std::move(message.log_fields),
                 .start = message.start,
                 .loc = loc};
}

base::Error Sender::Send(const base::Context& ctx, Message message,
                         std::source_location loc) const {
  base::Result<proton::message> built = Envelope(message);
  base::Error err;
  if (!built) {
    err = built.error();
  } else {
    const Route& route = RouteOf(message.kind);
    err = connection_->SendWithOpts(ctx, route.options.name, route.address, *built, &route.options);
  }
  // Both branches meet here, so a failed build is logged and counted just like a failed send.
  Report(OutcomeOf(message, loc), err);
  return err;
}

void Sender::Start(const base::Context& ctx, Message message, amqp_connection::SendDone done,
                   std::source_location loc) const {
  base::Result<proton::message> built = Envelope(message);
  if (!built) {
    // done runs before Start returns on this path, so the caller must not hold a lock that done
    // takes.
    Report(OutcomeOf(message, loc), built.error());
    done(built.error());
    return;
  }
  const Route& route = RouteOf(message.kind);
  // The callback keeps a plain pointer to this sender and a view of the enumeration, so both must
  // live until it has run.
  connection_->SendAsync(
      ctx, route.options.name, route.address, std::move(*built), &route.options,
      [this, outcome = OutcomeOf(message, loc), done = std::move(done)](const base::Error& err) {
        Report(outcome, err);
        done(err);
      });
}

void Sender::Report(const Outcome& outcome, const base::Error& err) const {
  Log(outcome, err);
  // Open events share the events address, so only the message type tells their counts apart. The
  // duration runs from outcome.start and so includes the time spent building the envelope.
  recorder_->RecordAMQPSend(metrics::Prefix::kToZELK, RouteOf(outcome.kind).address,
                            MetricType(outcome.kind), err ? "sent_nok" : "sent_ok", "tx",
                            outcome.start);
}

void Sender::Log(const Outcome& outcome, const base::Error& err) const {
  switch (outcome.kind) {
    case Kind::kMeasurements:
      if (!err) return;
      logger::Error(
          fmt::format("failed to send amqp message for enumeration: {}", outcome.enumeration),
          {{"rsuNumber", rolling_stock_number_}, {"error", err}}, outcome.loc);
      return;
    case Kind::kCounters:
    case Kind::kEvent:
      break;
    case Kind::kOpenEvents:
      return;  // the open-events service has never logged its sends
  }
  // A success is logged only at debug level, so this returns before any fields are copied when
  // that level is off; errors go on regardless.
  if (!err && !logger::Enabled(logger::Level::kDebug)) return;
  const bool counters = outcome.kind == Kind::kCounters;
  logger::Fields fields{{"rsuNumber", rolling_stock_number_}};
  if (counters) {
    fields.emplace_back("enumeration", outcome.enumeration);
  } else {
    fields.insert(fields.end(), outcome.log_fields.begin(), outcome.log_fields.end());
  }
  if (err) {
    fields.emplace_back("error", err);
    logger::Error(counters ? "failed to send counters over amqp" : "failed to send event over amqp",
                  std::move(fields), outcome.loc);
    return;
  }
  logger::Debug(
      counters ? "successfully sent counters over amqp" : "successfully sent event over amqp",
      std::move(fields), outcome.loc);
}

}  // namespace shore
