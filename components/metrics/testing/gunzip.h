// Gunzip: the content of a gzip stream, for tests of compressed answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace metrics::testing {

// Gunzip gives the content of one complete gzip stream; none when data is not one.
std::optional<std::string> Gunzip(std::string_view data);

}  // namespace metrics::testing
