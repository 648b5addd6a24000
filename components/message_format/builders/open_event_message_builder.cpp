/*
 * Keeps open events apart from the other entries, in a map sorted by code, until Build turns them
 * into a list. That list follows code order, not the order of addition.
 */
#include "components/message_format/builders/open_event_message_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

OpenEventMessageBuilder& OpenEventMessageBuilder::WithCreatedText(std::string text) {
  SetEntry(amqp_values_, "created", std::move(text));
  return *this;
}

OpenEventMessageBuilder& OpenEventMessageBuilder::WithReportedBy(const std::string& reporter) {
  SetEntry(amqp_values_, "reported_by", reporter);
  return *this;
}

OpenEventMessageBuilder& OpenEventMessageBuilder::AddOpenEventCode(const std::string& code) {
  // The empty text also wipes a start that an earlier AddOpenEvent stored for the same code.
  open_events_[code] = "";
  return *this;
}

dynamic::Map OpenEventMessageBuilder::Build() {
  dynamic::List events;
  events.reserve(open_events_.size());
  for (auto& [code, opened] : open_events_) {
    dynamic::Map event{{dynamic::Value("code"), dynamic::Value(code)}};
    if (!opened.empty()) event.emplace_back(dynamic::Value("opened"), std::move(opened));
    events.emplace_back(std::move(event));
  }
  // The texts were moved out above, and codes left here would reappear in the next message.
  open_events_.clear();
  // "events" is set even without codes, then as an empty list.
  SetEntry(amqp_values_, "events", std::move(events));
  return std::exchange(amqp_values_, {});
}

}  // namespace builders
