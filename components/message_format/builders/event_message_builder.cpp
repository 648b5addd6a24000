/*
 * Fills one event map through With, which passes its entries to SetEntry. An entry stays where its
 * key was first set: code, category, then code again leaves "code" first with the new value.
 */
#include "components/message_format/builders/event_message_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

EventMessageBuilder& EventMessageBuilder::With(const std::string& key, dynamic::Value value) {
  SetEntry(amqp_values_, key, std::move(value));
  return *this;
}

EventMessageBuilder& EventMessageBuilder::WithEventCode(const std::string& code) {
  return With("code", code);
}

EventMessageBuilder& EventMessageBuilder::WithReportedBy(const std::string& reporter) {
  return With("reported_by", reporter);
}

EventMessageBuilder& EventMessageBuilder::WithCategory(const std::string& category) {
  return With("category", category);
}

EventMessageBuilder& EventMessageBuilder::WithGNSS(dynamic::Map gnss) {
  return With("gnss", std::move(gnss));
}

// The exchange puts an empty map in the member, so the next message starts without old entries.
dynamic::Map EventMessageBuilder::Build() { return std::exchange(amqp_values_, {}); }

}  // namespace builders
