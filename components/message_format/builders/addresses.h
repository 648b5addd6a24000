// Addresses and link names of the messages that the service sends to shore.
#pragma once

#include <string>
#include <string_view>

namespace builders {

// Link names: one sending link per kind of message; events and open events share one.
inline constexpr std::string_view kMeasurementsLinkName = "quba-tovri-vexa-measurements";
inline constexpr std::string_view kCountersLinkName = "quba-tovri-vexa-counters";
inline constexpr std::string_view kEventsLinkName = "quba-tovri-vexa-events";

// GetMeasurementsAddress is the measurements address of the train with the rolling-stock
// number. Thread-safe, like the other address functions.
std::string GetMeasurementsAddress(std::string_view rolling_stock_number);
// GetCountersAddress is the performance-counters address of the train.
std::string GetCountersAddress(std::string_view rolling_stock_number);
// GetEventsAddress is the address of the event and open-events messages of the train.
std::string GetEventsAddress(std::string_view rolling_stock_number);

}  // namespace builders
