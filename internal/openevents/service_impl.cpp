/*
 * Builds the open-events message and gives it to the shore sender, either returning the result of
 * the send or starting it and reporting through a callback. Both ways go through
 * OpenEventsMessage, so the same events give the same content. The only state is the pointer to
 * the sender.
 */
#include "internal/openevents/service_impl.h"

#include <chrono>
#include <utility>

#include "components/message_format/builders/open_event_message_builder.h"

namespace openevents {

ServiceImpl::ServiceImpl(const shore::Sender& sender) : sender_(&sender) {}

ServiceImpl NewService(const shore::Sender& sender) { return ServiceImpl(sender); }

base::Error ServiceImpl::HandleOpenEvent(const base::Context& ctx, const std::string& device_name,
                                         int64_t sequence_number,
                                         const std::vector<ActiveEvent>& active_events) const {
  return sender_->Send(ctx, OpenEventsMessage(device_name, sequence_number, active_events));
}

bool ServiceImpl::StartOpenEvent(const base::Context& ctx, const std::string& device_name,
                                 int64_t sequence_number,
                                 const std::vector<ActiveEvent>& active_events,
                                 amqp_connection::SendDone done) const {
  // The check comes before the message is built, so a refusal costs no building and leaves done
  // uncalled.
  if (!sender_->CanStart(shore::Kind::kOpenEvents)) return false;
  sender_->Start(ctx, OpenEventsMessage(device_name, sequence_number, active_events),
                 std::move(done));
  return true;
}

shore::Message ServiceImpl::OpenEventsMessage(const std::string& device_name,
                                              int64_t sequence_number,
                                              const std::vector<ActiveEvent>& active_events) const {
  // Read before the body is built, so a duration taken from it includes the building; the steady
  // clock does not jump when the wall clock is set.
  const auto start = std::chrono::steady_clock::now();
  // This one reading becomes both the body's timestamp and the message's created.
  const auto now = std::chrono::system_clock::now();
  builders::OpenEventMessageBuilder body = builders::NewOpenEventMessageBuilder();
  body.WithCreatedTimestamp(now).WithReportedBy(device_name);
  for (const ActiveEvent& event : active_events) {
    if (event.datetime_start) {
      body.AddOpenEvent(event.event_code, *event.datetime_start);
    } else {
      body.AddOpenEventCode(event.event_code);
    }
  }
  return shore::Message{.kind = shore::Kind::kOpenEvents,
                        .sequence_number = sequence_number,
                        .created = now,
                        .payload = dynamic::Value(body.Build()),
                        .start = start,
                        .enumeration = {},
                        .log_fields = {}};
}

}  // namespace openevents
