#include "components/message_format/builders/open_event_message_builder.h"

#include <utility>

#include "components/message_format/builders/map_entry.h"

namespace builders {

OpenEventMessageBuilder& OpenEventMessageBuilder::WithCreatedText(std::string text) {
  SetEntry(amqpValues_, "created", std::move(text));
  return *this;
}

OpenEventMessageBuilder& OpenEventMessageBuilder::WithReportedBy(const std::string& reporter) {
  SetEntry(amqpValues_, "reported_by", reporter);
  return *this;
}

OpenEventMessageBuilder& OpenEventMessageBuilder::AddOpenEventCode(const std::string& code) {
  openEvents_[code] = "";
  return *this;
}

dynamic::Map OpenEventMessageBuilder::Build() {
  dynamic::List events;
  events.reserve(openEvents_.size());
  for (auto& [code, opened] : openEvents_) {
    dynamic::Map event{{dynamic::Value("code"), dynamic::Value(code)}};
    if (!opened.empty()) event.emplace_back(dynamic::Value("opened"), std::move(opened));
    events.emplace_back(std::move(event));
  }
  openEvents_.clear();
  SetEntry(amqpValues_, "events", std::move(events));
  return std::exchange(amqpValues_, {});
}

}  // namespace builders
