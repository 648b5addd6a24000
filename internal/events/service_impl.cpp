/*
 * Builds the shore message for one event and hands it to the sender. The blocking HandleEvent and
 * the non-blocking StartEvent both get their message from EventMessage, so they send the same
 * content and differ in how the outcome comes back: as a return value, or through done. The
 * service itself holds nothing but a pointer to the sender.
 */
#include "internal/events/service_impl.h"

#include <chrono>
#include <utility>

#include "components/message_format/builders/event_message_builder.h"
#include "components/message_format/builders/gnss_builder.h"

namespace events {

ServiceImpl::ServiceImpl(const shore::Sender& sender) : sender_(&sender) {}

ServiceImpl NewService(const shore::Sender& sender) { return ServiceImpl(sender); }

base::Error ServiceImpl::HandleEvent(const base::Context& ctx, const std::string& event_code,
                                     const std::string& category, int64_t sequence_number,
                                     std::optional<builders::Instant> datetime_end,
                                     builders::Instant datetime_start,
                                     std::optional<GPS> gps) const {
  return sender_->Send(
      ctx, EventMessage(event_code, category, sequence_number, datetime_end, datetime_start, gps));
}

bool ServiceImpl::StartEvent(const base::Context& ctx, const std::string& event_code,
                             const std::string& category, int64_t sequence_number,
                             std::optional<builders::Instant> datetime_end,
                             builders::Instant datetime_start, std::optional<GPS> gps,
                             amqp_connection::SendDone done) const {
  // Asked before the message is built, so a refusal costs no formatting and leaves done uncalled;
  // the caller still has to deal with the event.
  if (!sender_->CanStart(shore::Kind::kEvent)) return false;
  sender_->Start(
      ctx, EventMessage(event_code, category, sequence_number, datetime_end, datetime_start, gps),
      std::move(done));
  // True means started, not sent: a failure reaches the caller through done.
  return true;
}

shore::Message ServiceImpl::EventMessage(const std::string& event_code, const std::string& category,
                                         int64_t sequence_number,
                                         std::optional<builders::Instant> datetime_end,
                                         builders::Instant datetime_start,
                                         const std::optional<GPS>& gps) const {
  logger::Fields fields{{"eventCode", event_code},
                        {"category", category},
                        {"opened", builders::TimestampText(datetime_start)}};
  // The steady clock is for measuring elapsed time, while now below is the wall-clock time that
  // goes into the message.
  const auto start = std::chrono::steady_clock::now();
  const auto now = std::chrono::system_clock::now();
  builders::EventMessageBuilder body = builders::NewEventMessageBuilder();
  body.WithEventCode(event_code)
      .WithReportedBy("VEXA")
      .WithCategory(category)
      .WithOpenedTimestamp(datetime_start)
      .WithCreatedTimestamp(now);
  // Absent values are left out of the body rather than written as zero, which a reader could take
  // for a real time or position.
  if (datetime_end) body.WithClosedTimestamp(*datetime_end);
  if (gps) {
    body.WithGNSS(builders::NewGNSSBuilder()
                      .WithLatitude(gps->latitude)
                      .WithLongitude(gps->longitude)
                      .WithMeasuredTimestamp(gps->time_stamp)
                      .Build());
  }
  // created repeats the time set in the body, so both carry one reading of the clock. enumeration
  // stays empty for events.
  return shore::Message{.kind = shore::Kind::kEvent,
                        .sequence_number = sequence_number,
                        .created = now,
                        .payload = dynamic::Value(body.Build()),
                        .start = start,
                        .enumeration = {},
                        .log_fields = std::move(fields)};
}

}  // namespace events
