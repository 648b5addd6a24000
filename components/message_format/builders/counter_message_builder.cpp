/*
 * Each step stores its value under a fixed key in one map and returns the builder itself, so calls
 * can be chained in any order.
 */
#include "components/message_format/builders/counter_message_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

CounterMessageBuilder& CounterMessageBuilder::WithEnumeration(const std::string& identifier) {
  SetEntry(ampq_values_, "enumeration", identifier);
  return *this;
}

CounterMessageBuilder& CounterMessageBuilder::WithCreatedText(std::string text) {
  SetEntry(ampq_values_, "created", std::move(text));
  return *this;
}

CounterMessageBuilder& CounterMessageBuilder::WithCountersList(dynamic::List counters) {
  SetEntry(ampq_values_, "counters", std::move(counters));
  return *this;
}

// The exchange puts a new empty map in place; a plain move would leave the member's contents
// unspecified.
dynamic::Map CounterMessageBuilder::Build() { return std::exchange(ampq_values_, {}); }

}  // namespace builders
