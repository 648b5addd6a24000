#include "components/message_format/builders/enumeration_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

EnumerationBuilder& EnumerationBuilder::WithEnumeration(const std::string& identifier) {
  SetEntry(amqpValue, "enumeration", identifier);
  return *this;
}

EnumerationBuilder& EnumerationBuilder::WithCreatedText(std::string text) {
  SetEntry(amqpValue, "created", std::move(text));
  return *this;
}

EnumerationBuilder& EnumerationBuilder::WithMeasurements(dynamic::List measurements) {
  SetEntry(amqpValue, "measurements", std::move(measurements));
  return *this;
}

dynamic::Map EnumerationBuilder::Build() { return std::exchange(amqpValue, {}); }

}  // namespace builders
