#include "components/message_format/builders/open_event_message_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

OpenEventMessageBuilder& OpenEventMessageBuilder::WithCreatedText(std::string text) {
  SetEntry(amqpValues, "created", std::move(text));
  return *this;
}

OpenEventMessageBuilder& OpenEventMessageBuilder::WithReportedBy(const std::string& reporter) {
  SetEntry(amqpValues, "reported_by", reporter);
  return *this;
}

OpenEventMessageBuilder& OpenEventMessageBuilder::AddOpenEventCode(const std::string& code) {
  openEvents[code] = "";
  return *this;
}

dynamic::Map OpenEventMessageBuilder::Build() {
  dynamic::List events;
  events.reserve(openEvents.size());
  for (auto& [code, opened] : openEvents) {
    dynamic::Map event{{dynamic::Value("code"), dynamic::Value(code)}};
    if (!opened.empty()) event.emplace_back(dynamic::Value("opened"), std::move(opened));
    events.emplace_back(std::move(event));
  }
  openEvents.clear();
  SetEntry(amqpValues, "events", std::move(events));
  return std::exchange(amqpValues, {});
}

}  // namespace builders
