// String escaping for the two entry forms.
#pragma once

#include <string>
#include <string_view>

namespace logger {

// AppendJSONString appends s as a JSON string: quotes, backslash escapes for control characters,
// "<", ">", "&", U+2028 and U+2029 as \u escapes, and U+FFFD for bytes that are not UTF-8.
// Thread-safe (pure).
void AppendJSONString(std::string& out, std::string_view s);

// NeedsQuoting tells whether a text-form value holds anything but ASCII letters, digits and
// "-._/@^+". Thread-safe (pure).
bool NeedsQuoting(std::string_view s);

// AppendQuoted appends s as a double-quoted string with backslash escapes: \" \\ \a \b \f \n \r
// \t \v, \xNN for other control bytes and bytes that are not UTF-8, \uNNNN for invisible
// characters; printable characters stay as they are. Thread-safe (pure).
void AppendQuoted(std::string& out, std::string_view s);

}  // namespace logger
