/*
 * Collects the parts of a measurements body in one map, one fixed key per step; a step that is not
 * called leaves its key out.
 */
#include "components/message_format/builders/enumeration_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

EnumerationBuilder& EnumerationBuilder::WithEnumeration(const std::string& identifier) {
  SetEntry(amqp_value_, "enumeration", identifier);
  return *this;
}

EnumerationBuilder& EnumerationBuilder::WithCreatedText(std::string text) {
  SetEntry(amqp_value_, "created", std::move(text));
  return *this;
}

EnumerationBuilder& EnumerationBuilder::WithMeasurements(dynamic::List measurements) {
  SetEntry(amqp_value_, "measurements", std::move(measurements));
  return *this;
}

// Assigning an empty map, not just moving the old one out, guarantees that no entry carries over.
dynamic::Map EnumerationBuilder::Build() { return std::exchange(amqp_value_, {}); }

}  // namespace builders
