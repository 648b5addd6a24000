// String escaping for the two entry forms, and the cutting of texts to what a line may hold.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace logger {

// kNoLimit lets a value be written whole.
inline constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// kCutNoteRoom is the most bytes that CutNote takes, whatever the count.
inline constexpr size_t kCutNoteRoom = 48;

// CutNote gives " ... [N more bytes cut]", the note that ends a text cut short; N counts the
// bytes of the text left out. Thread-safe (pure).
std::string CutNote(size_t cut);
// AppendCutNote appends the CutNote to out. Thread-safe (pure).
void AppendCutNote(std::string& out, size_t cut);

// AppendJSONString appends s as a JSON string: quotes, backslash escapes for control characters,
// "<", ">", "&", U+2028 and U+2029 as \u escapes, and U+FFFD for bytes that are not UTF-8. When
// the string so written would take more than limit bytes (quotes included), only the whole
// characters that leave room for the CutNote are written, the note follows before the closing
// quote, and it gives true. limit must be at least kCutNoteRoom + 2. Thread-safe (pure).
bool AppendJSONString(std::string& out, std::string_view s, size_t limit = kNoLimit);

// NeedsQuoting tells whether a text-form value holds anything but ASCII letters, digits and
// "-._/@^+". Thread-safe (pure).
bool NeedsQuoting(std::string_view s);

// AppendQuoted appends s as a double-quoted string with backslash escapes: \" \\ \a \b \f \n \r
// \t \v, \xNN for other control bytes and bytes that are not UTF-8, \uNNNN for invisible
// characters; printable characters stay as they are. It cuts at limit bytes as
// AppendJSONString does. Thread-safe (pure).
bool AppendQuoted(std::string& out, std::string_view s, size_t limit = kNoLimit);

// WrittenSize gives the most bytes that s takes once escaped as a string value in either entry
// form, quotes left out; "<" counts six bytes, as the JSON form writes it. Thread-safe (pure).
size_t WrittenSize(std::string_view s);

// WrittenPrefix gives the length of the longest prefix of s, of whole UTF-8 characters, whose
// WrittenSize is at most limit. Thread-safe (pure).
size_t WrittenPrefix(std::string_view s, size_t limit);

// QuotedPrefix gives the length of the longest prefix of s, of whole UTF-8 characters, whose
// AppendQuoted form, quotes included, has a WrittenSize of at most limit; 0 also when not even
// the quotes fit. Thread-safe (pure).
size_t QuotedPrefix(std::string_view s, size_t limit);

// CutWritten gives s when its WrittenSize is at most limit, else the longest prefix that leaves
// room for the CutNote, followed by the note: what it gives is written in at most limit bytes
// (limit at least kCutNoteRoom). Values are cut this way before they are embedded in messages
// and fields, so that a line keeps room for all of them. Thread-safe (pure).
std::string CutWritten(std::string_view s, size_t limit);
// AppendCutWritten appends what CutWritten gives to out; returns whether it cut s. Thread-safe
// (pure).
bool AppendCutWritten(std::string& out, std::string_view s, size_t limit);

}  // namespace logger
