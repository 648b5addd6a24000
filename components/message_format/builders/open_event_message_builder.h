// OpenEventMessageBuilder: the body map of one open-events (event synchronisation) message.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "components/dynamic/value.h"
#include "components/message_format/builders/timestamp.h"

namespace builders {

// OpenEventMessageBuilder fills "created" and "reported_by" and collects the open events by
// code; a code added again keeps what its last addition set. Build turns the codes into the
// "events" list (a map of "code" and, for a known start, "opened" per code), hands the map
// over and leaves the builder empty. Belongs to one thread.
class OpenEventMessageBuilder {
 public:
  template <typename Duration>
  OpenEventMessageBuilder& WithCreatedTimestamp(std::chrono::sys_time<Duration> at) {
    return WithCreatedText(TimestampText(at));
  }
  OpenEventMessageBuilder& WithReportedBy(const std::string& reporter);
  // AddOpenEvent adds an event that opened at the instant.
  template <typename Duration>
  OpenEventMessageBuilder& AddOpenEvent(const std::string& code,
                                        std::chrono::sys_time<Duration> opened) {
    open_events_[code] = TimestampText(opened);
    return *this;
  }
  // AddOpenEventCode adds an event whose start is not known.
  OpenEventMessageBuilder& AddOpenEventCode(const std::string& code);
  dynamic::Map Build();

 private:
  OpenEventMessageBuilder& WithCreatedText(std::string text);

  dynamic::Map amqp_values_;
  std::map<std::string, std::string> open_events_;  // code -> timestamp text, empty if unknown
};

// NewOpenEventMessageBuilder gives a builder with no values and no events.
inline OpenEventMessageBuilder NewOpenEventMessageBuilder() { return OpenEventMessageBuilder(); }

}  // namespace builders
