// The two entry forms: JSON lines and key=value text lines.
#pragma once

#include <cstddef>
#include <string>

#include "components/logger/logger.h"

namespace logger {

// kMaxLineBytes bounds every line of both forms: a line, line feed included, is shorter. When an
// entry's texts would make it longer, the longest of them (the message and the text values of
// fields alike) are cut to equal shares of what is left, each ending in " ... [N more bytes
// cut]" (see CutNote), so that the line stays valid JSON or key=value text. The bound holds for
// any texts given the few short field names that log calls use.
inline constexpr size_t kMaxLineBytes = 128 * 1024;

// TimestampStyle chooses how the text form writes "time".
enum class TimestampStyle {
  kWholeSeconds,  // the default text form: 2025-07-10T14:35:28+02:00
  kMilliseconds,  // 2025-07-10T14:35:28.123+02:00
};

// FormatJSON gives the JSON form of the entry: one object on one line, ended by a line feed, keys
// in ascending byte order. The keys are the fields, "@timestamp" (with milliseconds), "file" and
// "func" (when the caller is known), "level" and "message"; a field named like one of these is
// written as "fields.<name>". Strings escape "<", ">" and "&" as \u003c, \u003e and \u0026;
// numbers and booleans are JSON values. Thread-safe.
std::string FormatJSON(const Entry& entry);
// AppendJSON appends the FormatJSON line to out, in one pass unless texts must be cut: with room
// in out, nothing is allocated. Thread-safe for distinct buffers.
void AppendJSON(std::string& out, const Entry& entry);
// FormatText gives the key=value form of the entry, ended by a line feed: "time", "level", "msg"
// (left out when the message is empty), "func", "file", then the fields in ascending byte order,
// a field named like one of these keys taking the "fields." prefix. A value holding anything but
// ASCII letters, digits and "-._/@^+" is double-quoted with backslash escapes; an empty value
// stays empty. Thread-safe.
std::string FormatText(const Entry& entry, TimestampStyle style);
// AppendText appends the FormatText line to out as AppendJSON does. Thread-safe for distinct
// buffers.
void AppendText(std::string& out, const Entry& entry, TimestampStyle style);

}  // namespace logger
