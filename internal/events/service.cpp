/*
 * Turns one event into a message body, sends it over AMQP and reports the outcome. HandleEvent
 * wraps SendOverAMQP with timing, a log entry and a metric; SendOverAMQP fills the body and leaves
 * envelope and sending to SendEventMessage. An error passes through both unchanged, so the caller
 * sees the one SendEventMessage gave.
 */
#include "internal/events/service.h"

#include <chrono>
#include <utility>

#include "components/logger/logger.h"
#include "components/message_format/builders/addresses.h"
#include "components/message_format/builders/event_message_builder.h"
#include "components/message_format/builders/gnss_builder.h"
#include "components/metrics/metrics.h"
#include "internal/events/event_sender.h"

namespace events {
namespace {

// Seven days, 168 hours, given to the envelope as the message's time to live.
constexpr base::Duration kEventTTL = std::chrono::hours(7 * 24);

}  // namespace

// Keeps only a pointer to the connection, which must therefore outlive the service and its copies.
Service::Service(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number)
    : amqp_conn_(&amqp_conn), rolling_stock_number_(std::move(rolling_stock_number)) {}

Service NewService(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number) {
  return Service(amqp_conn, std::move(rolling_stock_number));
}

base::Error Service::HandleEvent(const base::Context& ctx, const std::string& event_code,
                                 const std::string& category, int64_t sequence_number,
                                 std::optional<builders::Instant> datetime_end,
                                 builders::Instant datetime_start, std::optional<GPS> gps) const {
  logger::Fields fields{{"rsuNumber", rolling_stock_number_},
                        {"eventCode", event_code},
                        {"category", category},
                        {"opened", builders::TimestampText(datetime_start)}};
  // Taken before the body is built, so the time span given to the metrics covers building as well
  // as sending; the steady clock keeps changes of the wall clock out of it.
  const auto start = std::chrono::steady_clock::now();
  const std::string address = builders::GetEventsAddress(rolling_stock_number_);

  base::Error err =
      SendOverAMQP(ctx, event_code, category, sequence_number, datetime_end, datetime_start, gps);
  if (err) {
    // fields is moved into the log call, so the error has to be added first.
    fields.emplace_back("error", err);
    logger::Error("failed to send event over amqp", std::move(fields));
    metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "events", "sent_nok", "tx",
                               start);
    return err;
  }
  logger::Debug("successfully sent event over amqp", std::move(fields));
  metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "events", "sent_ok", "tx", start);
  return {};
}

base::Error Service::SendOverAMQP(const base::Context& ctx, const std::string& event_code,
                                  const std::string& category, int64_t sequence_number,
                                  std::optional<builders::Instant> datetime_end,
                                  builders::Instant datetime_start, std::optional<GPS> gps) const {
  // One reading serves both the body's created time and the envelope's creation time, so the two
  // agree.
  const auto now = std::chrono::system_clock::now();
  builders::EventMessageBuilder body = builders::NewEventMessageBuilder();
  body.WithEventCode(event_code)
      .WithReportedBy("VEXA")
      .WithCategory(category)
      .WithOpenedTimestamp(datetime_start)
      .WithCreatedTimestamp(now);
  // An event without an end time or a position leaves that part of the body unset instead of
  // sending zeros.
  if (datetime_end) body.WithClosedTimestamp(*datetime_end);
  if (gps) {
    body.WithGNSS(builders::NewGNSSBuilder()
                      .WithLatitude(gps->latitude)
                      .WithLongitude(gps->longitude)
                      .WithMeasuredTimestamp(gps->time_stamp)
                      .Build());
  }

  return SendEventMessage(
      *amqp_conn_, ctx, rolling_stock_number_, sequence_number,
      {.message_type = "event", .ttl = kEventTTL, .created = now, .payload = body.Build()});
}

}  // namespace events
