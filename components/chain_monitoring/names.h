// Names of checks, titles and subtitles: the characters that the agent's line format allows.
#pragma once

#include <string>
#include <string_view>

namespace chain_monitoring {

// IsValidName tells whether the name is not empty and holds only ASCII letters, digits, "_",
// "-" and ".". Thread-safe.
bool IsValidName(std::string_view name);

// ContainsInvalidCharacters tells whether the text holds any character outside that set.
bool ContainsInvalidCharacters(std::string_view text);

// ReplaceInvalidCharacters replaces every maximal run of characters outside that set by one
// copy of the replacement. Thread-safe.
std::string ReplaceInvalidCharacters(std::string_view text, std::string_view replacement);

}  // namespace chain_monitoring
