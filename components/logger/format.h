// The two entry forms: JSON lines and key=value text lines.
#pragma once

#include <string>

#include "components/logger/logger.h"

namespace logger {

// TimestampStyle chooses how the text form writes "time".
enum class TimestampStyle {
  kWholeSeconds,  // the default text form: 2025-07-10T14:35:28+02:00
  kMilliseconds,  // 2025-07-10T14:35:28.123+02:00
};

// FormatJSON gives the JSON form of the entry, ended by a line feed.
std::string FormatJSON(const Entry& entry);
// FormatText gives the key=value form of the entry, ended by a line feed.
std::string FormatText(const Entry& entry, TimestampStyle style);

}  // namespace logger
