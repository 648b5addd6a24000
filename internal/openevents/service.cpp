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

Service::Service(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number)
    : amqpConn_(&amqp_conn), rollingStockNumber_(std::move(rolling_stock_number)) {}

Service NewService(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number) {
  return Service(amqp_conn, std::move(rolling_stock_number));
}

base::Error Service::HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                                     int64_t sequence_number,
                                     const std::vector<ActiveEvent>& activeEvents) const {
  const auto start = std::chrono::steady_clock::now();
  const std::string address = builders::GetEventsAddress(rollingStockNumber_);
  base::Error err = sendOverAmqp(ctx, device_name, sequence_number, activeEvents);
  metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "openevents",
                             err ? "sent_nok" : "sent_ok", "tx", start);
  return err;
}

base::Error Service::sendOverAmqp(const base::Context& ctx, const std::string& device_name,
                                  int64_t sequence_number,
                                  const std::vector<ActiveEvent>& activeEvents) const {
  const auto now = std::chrono::system_clock::now();
  builders::OpenEventMessageBuilder body = builders::NewOpenEventMessageBuilder();
  body.WithCreatedTimestamp(now).WithReportedBy(device_name);
  for (const ActiveEvent& event : activeEvents) {
    if (event.datetimeStart) {
      body.AddOpenEvent(event.eventCode, *event.datetimeStart);
    } else {
      body.AddOpenEventCode(event.eventCode);
    }
  }

  return events::SendEventMessage(*amqpConn_, ctx, rollingStockNumber_, sequence_number,
                                  {.messageType = "openevents",
                                   .ttl = kOpenEventsTTL,
                                   .created = now,
                                   .payload = body.Build()});
}

}  // namespace openevents
