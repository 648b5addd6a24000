// MetricType, Unit and UnitRate: the kinds and units of chain-monitoring metrics.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/base/duration.h"

namespace chain_monitoring {

// MetricType is the kind of a metric; its number indexes its text.
enum class MetricType : uint8_t {
  kUnknown = 0,
  kGauge = 1,
  kRate = 2,
  kString = 3,
  kState = 4,
  kTimestamp = 5,
  kHistogram = 6,
  kStats = 7,
};

// Unit is the unit of a value; kNone has the empty text.
enum class Unit : uint8_t {
  kNone = 0,
  kBit = 1,           // "b"
  kByte = 2,          // "B"
  kKilobit = 3,       // "Kb"
  kKilobyte = 4,      // "kB"
  kMegabit = 5,       // "Mb"
  kMegabyte = 6,      // "MB"
  kGigabit = 7,       // "Gb"
  kGigabyte = 8,      // "GB"
  kSecond = 9,        // "S"
  kMillisecond = 10,  // "ms"
  kMinute = 11,       // "Min"
};

// UnitRate is the time base of a rate; kNone has the empty text and lasts one minute.
enum class UnitRate : uint8_t {
  kNone = 0,
  kPerSecond = 1,  // "/s"
  kPerMinute = 2,  // "/m"
  kPerHour = 3,    // "/h"
};

// Text gives the text of a valid value; values outside the tables are not valid.
std::string_view Text(MetricType type);
std::string_view Text(Unit unit);
std::string_view Text(UnitRate rate);

// Duration is the time base of a rate.
base::Duration Duration(UnitRate rate);

}  // namespace chain_monitoring
