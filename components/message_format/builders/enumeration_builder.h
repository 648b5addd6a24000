// EnumerationBuilder: the body map of one measurements message.
#pragma once

#include <chrono>
#include <string>

#include "components/dynamic/value.h"
#include "components/message_format/builders/timestamp.h"

namespace builders {

// EnumerationBuilder fills the map with "enumeration", "created" and "measurements". Each With
// step replaces an earlier value of its key; Build hands the map over and leaves the builder
// empty. Belongs to one thread.
class EnumerationBuilder {
 public:
  EnumerationBuilder& WithEnumeration(const std::string& identifier);
  template <typename Duration>
  EnumerationBuilder& WithCreatedTimestamp(std::chrono::sys_time<Duration> at) {
    return WithCreatedText(TimestampText(at));
  }
  EnumerationBuilder& WithMeasurements(dynamic::List measurements);
  dynamic::Map Build();

 private:
  EnumerationBuilder& WithCreatedText(std::string text);

  dynamic::Map amqp_value_;
};

// NewEnumerationBuilder gives a builder with an empty map.
inline EnumerationBuilder NewEnumerationBuilder() { return EnumerationBuilder(); }

}  // namespace builders
