// MeasurementType: how the raw value of one measurement is read from a measurement set.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace datasets {

// MeasurementType is a text with three valid values, compared case-sensitively: "BOOLEAN" (one
// bit), "INTEGER8" (one byte, two's complement) and "UNSIGNED8" (one byte, unsigned). Any other
// text is kept as it was read and reported by Valid. A plain value type.
class MeasurementType {
 public:
  static constexpr std::string_view kBoolean = "BOOLEAN";
  static constexpr std::string_view kInteger8 = "INTEGER8";
  static constexpr std::string_view kUnsigned8 = "UNSIGNED8";

  MeasurementType() = default;
  MeasurementType(std::string text)
      : text_(std::move(text)) {}                          // NOLINT(google-explicit-constructor)
  MeasurementType(std::string_view text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  MeasurementType(const char* text) : text_(text) {}       // NOLINT(google-explicit-constructor)

  // Valid is true for the three values above, false otherwise.
  bool Valid() const { return text_ == kBoolean || text_ == kInteger8 || text_ == kUnsigned8; }
  bool Empty() const { return text_.empty(); }
  const std::string& Text() const { return text_; }

  friend bool operator==(const MeasurementType&, const MeasurementType&) = default;
  friend auto operator<=>(const MeasurementType&, const MeasurementType&) = default;

 private:
  std::string text_;
};

}  // namespace datasets

template <>
struct fmt::formatter<datasets::MeasurementType> : fmt::formatter<std::string_view> {
  auto format(const datasets::MeasurementType& type, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(type.Text(), ctx);
  }
};
