// CounterMessageBuilder: the body map of one performance-counters message.
#pragma once

#include <chrono>
#include <string>

#include "components/dynamic/value.h"
#include "components/message_format/builders/timestamp.h"

namespace builders {

// CounterMessageBuilder fills the map with "enumeration", "created" and "counters". Each With
// step replaces an earlier value of its key; Build hands the map over and leaves the builder
// empty. Belongs to one thread.
class CounterMessageBuilder {
 public:
  CounterMessageBuilder& WithEnumeration(const std::string& identifier);
  template <typename Duration>
  CounterMessageBuilder& WithCreatedTimestamp(std::chrono::sys_time<Duration> at) {
    return WithCreatedText(TimestampText(at));
  }
  CounterMessageBuilder& WithCountersList(dynamic::List counters);
  dynamic::Map Build();

 private:
  CounterMessageBuilder& WithCreatedText(std::string text);

  dynamic::Map ampq_values_;
};

// NewCounterMessageBuilder gives a builder with an empty map.
inline CounterMessageBuilder NewCounterMessageBuilder() { return CounterMessageBuilder(); }

}  // namespace builders
