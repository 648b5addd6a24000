/*
 * Maps the metric enums to their texts and a rate to its time base. The Text overloads use the
 * enumerator's number as an index, so the order of each table must follow the enum values in the
 * header.
 */
#include "components/chain_monitoring/metric_type.h"

#include <array>
#include <cassert>
#include <chrono>

namespace chain_monitoring {

namespace {

constexpr std::array<std::string_view, 8> kMetricTypeTexts = {
    "unknown", "gauge", "rate", "string", "state", "timestamp", "histogram", "stats"};
constexpr std::array<std::string_view, 12> kUnitTexts = {"",   "b",  "B",  "Kb", "kB", "Mb",
                                                         "MB", "Gb", "GB", "S",  "ms", "Min"};
constexpr std::array<std::string_view, 4> kUnitRateTexts = {"", "/s", "/m", "/h"};

template <size_t N>
std::string_view Lookup(const std::array<std::string_view, N>& texts, size_t index) {
  assert(index < N);
  // With NDEBUG the assert is gone; an index past the table, such as 4 for a UnitRate, then gives
  // an empty view.
  return index < N ? texts[index] : std::string_view();
}

}  // namespace

std::string_view Text(MetricType type) {
  return Lookup(kMetricTypeTexts, static_cast<size_t>(type));
}

std::string_view Text(Unit unit) { return Lookup(kUnitTexts, static_cast<size_t>(unit)); }

std::string_view Text(UnitRate rate) { return Lookup(kUnitRateTexts, static_cast<size_t>(rate)); }

base::Duration Duration(UnitRate rate) {
  switch (rate) {
    case UnitRate::kPerSecond:
      return std::chrono::seconds(1);
    case UnitRate::kPerHour:
      return std::chrono::hours(1);
    // kNone shares the one-minute result of kPerMinute.
    case UnitRate::kNone:
    case UnitRate::kPerMinute:
      break;
  }
  return std::chrono::minutes(1);
}

}  // namespace chain_monitoring
