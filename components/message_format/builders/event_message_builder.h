// EventMessageBuilder: the body map of one condition-monitoring event message.
#pragma once

#include <chrono>
#include <string>

#include "components/dynamic/value.h"
#include "components/message_format/builders/timestamp.h"

namespace builders {

// EventMessageBuilder fills the event map ("code", "reported_by", "category", "opened",
// "created", "closed", "gnss"). Each With step replaces an earlier value of its key; Build
// hands the map over and leaves the builder empty. Belongs to one thread.
class EventMessageBuilder {
 public:
  EventMessageBuilder& WithEventCode(const std::string& code);
  EventMessageBuilder& WithReportedBy(const std::string& reporter);
  EventMessageBuilder& WithCategory(const std::string& category);
  template <typename Duration>
  EventMessageBuilder& WithOpenedTimestamp(std::chrono::sys_time<Duration> at) {
    return With("opened", TimestampText(at));
  }
  template <typename Duration>
  EventMessageBuilder& WithCreatedTimestamp(std::chrono::sys_time<Duration> at) {
    return With("created", TimestampText(at));
  }
  template <typename Duration>
  EventMessageBuilder& WithClosedTimestamp(std::chrono::sys_time<Duration> at) {
    return With("closed", TimestampText(at));
  }
  // WithGNSS sets "gnss" to the position map of a GNSSBuilder.
  EventMessageBuilder& WithGNSS(dynamic::Map gnss);
  dynamic::Map Build();

 private:
  EventMessageBuilder& With(const std::string& key, dynamic::Value value);

  dynamic::Map amqp_values_;
};

// NewEventMessageBuilder gives a builder with an empty map.
inline EventMessageBuilder NewEventMessageBuilder() { return EventMessageBuilder(); }

}  // namespace builders
