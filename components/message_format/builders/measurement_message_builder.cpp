/*
 * Gathers maps in call order, duplicates included; Build without additions gives an empty list and
 * leaves the builder reusable.
 */
#include "components/message_format/builders/measurement_message_builder.h"

#include <utility>

namespace builders {

MeasurementMessageBuilder& MeasurementMessageBuilder::AddEnumeration(dynamic::Map enumeration) {
  amqp_value_.emplace_back(std::move(enumeration));
  return *this;
}

dynamic::List MeasurementMessageBuilder::Build() { return std::exchange(amqp_value_, {}); }

}  // namespace builders
