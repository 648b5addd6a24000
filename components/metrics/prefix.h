// Prefix and GetName: the direction part of chain-monitoring titles.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace metrics {

// Prefix is the direction of a chain-monitoring title; its texts are "FromRS", "ToRS",
// "FromZELK" and "ToZELK".
enum class Prefix : uint8_t {
  kFromRS = 0,
  kToRS = 1,
  kFromZELK = 2,
  kToZELK = 3,
};

// Text gives the prefix's text; a value outside the four is not valid.
std::string_view Text(Prefix prefix);

// GetName joins the prefix's text and the names with "_": GetName(Prefix::kToZELK, {"AMQP"})
// gives "ToZELK_AMQP". Thread-safe.
std::string GetName(Prefix prefix, std::initializer_list<std::string_view> names);
// AppendName appends what GetName gives to out. Thread-safe.
void AppendName(std::string& out, Prefix prefix, std::initializer_list<std::string_view> names);

}  // namespace metrics
