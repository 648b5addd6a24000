/*
 * Turns the events open on a device into one AMQP message and reports the outcome as a metric.
 * HandleOpenEvent wraps SendOverAMQP with the timing and the outcome label, while SendOverAMQP
 * builds the body and hands it to the event sender. The methods are const and change nothing in
 * the service, which holds only the connection's address and the rolling stock number.
 */
#include "internal/openevents/service.h"

#include <chrono>
#include <utility>

#include "components/message_format/builders/addresses.h"
#include "components/message_format/builders/open_event_message_builder.h"
#include "components/metrics/metrics.h"
#include "internal/events/event_sender.h"

namespace openevents {
namespace {

constexpr base::Duration kOpenEventsTTL = std::chrono::hours(7 * 24);

}  // namespace

// Only the address of the connection is kept, so the connection must outlive the service.
Service::Service(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number)
    : amqp_conn_(&amqp_conn), rolling_stock_number_(std::move(rolling_stock_number)) {}

Service NewService(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number) {
  return Service(amqp_conn, std::move(rolling_stock_number));
}

base::Error Service::HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                                     int64_t sequence_number,
                                     const std::vector<ActiveEvent>& active_events) const {
  // The steady clock times the send, as a change of the wall clock would distort the duration.
  const auto start = std::chrono::steady_clock::now();
  const std::string address = builders::GetEventsAddress(rolling_stock_number_);
  base::Error err = SendOverAMQP(ctx, device_name, sequence_number, active_events);
  metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "openevents",
                             err ? "sent_nok" : "sent_ok", "tx", start);
  return err;
}

base::Error Service::SendOverAMQP(const base::Context& ctx, const std::string& device_name,
                                  int64_t sequence_number,
                                  const std::vector<ActiveEvent>& active_events) const {
  // One reading of the clock serves the body and the envelope, so both carry the same creation
  // time.
  const auto now = std::chrono::system_clock::now();
  builders::OpenEventMessageBuilder body = builders::NewOpenEventMessageBuilder();
  body.WithCreatedTimestamp(now).WithReportedBy(device_name);
  for (const ActiveEvent& event : active_events) {
    // An event with no known start still goes out, with its code alone.
    if (event.datetime_start) {
      body.AddOpenEvent(event.event_code, *event.datetime_start);
    } else {
      body.AddOpenEventCode(event.event_code);
    }
  }

  return events::SendEventMessage(*amqp_conn_, ctx, rolling_stock_number_, sequence_number,
                                  {.message_type = "openevents",
                                   .ttl = kOpenEventsTTL,
                                   .created = now,
                                   .payload = body.Build()});
}

}  // namespace openevents
