/*
 * Puts the rolling stock number, exactly as given, into one of three fixed address patterns that
 * differ only in the last part: "1234" gives "pubsub/zelk/toshore/1234/tovri/events.v1" for
 * events.
 */
#include "components/message_format/builders/addresses.h"

#include <fmt/format.h>

namespace builders {

std::string GetMeasurementsAddress(std::string_view rolling_stock_number) {
  return fmt::format("pubsub/zelk/toshore/{}/tovri/measurements.v1", rolling_stock_number);
}

std::string GetCountersAddress(std::string_view rolling_stock_number) {
  return fmt::format("pubsub/zelk/toshore/{}/tovri/counters.v1", rolling_stock_number);
}

std::string GetEventsAddress(std::string_view rolling_stock_number) {
  return fmt::format("pubsub/zelk/toshore/{}/tovri/events.v1", rolling_stock_number);
}

}  // namespace builders
