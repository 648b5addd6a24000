// GetValueString: the text of a metric value in a spool line.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "components/chain_monitoring/float_formatter.h"
#include "components/chain_monitoring/metric.h"
#include "components/chain_monitoring/names.h"

namespace chain_monitoring {

namespace detail {

template <typename T>
concept HasString = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

template <typename T>
struct IsTimePoint : std::false_type {};
template <typename D>
struct IsTimePoint<std::chrono::time_point<std::chrono::system_clock, D>> : std::true_type {};

std::string FormatFloat(double value, const Formatter* formatter);

}  // namespace detail

// GetValueString gives the text of a value: floating point in fixed point (one decimal unless a
// FloatFormatter says otherwise), a point in time as whole Unix seconds, texts and values with a
// String() of their own with forbidden characters replaced by "_", anything else in its default
// text form. Thread-safe.
template <typename T>
std::string GetValueString(const T& value, const Formatter* formatter = nullptr) {
  if constexpr (std::is_floating_point_v<T>) {
    return detail::FormatFloat(static_cast<double>(value), formatter);
  } else if constexpr (detail::IsTimePoint<T>::value) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(value.time_since_epoch());
    return fmt::format("{}", seconds.count());
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return ReplaceInvalidCharacters(std::string_view(value), "_");
  } else if constexpr (detail::HasString<T>) {
    return ReplaceInvalidCharacters(std::string(value.String()), "_");
  } else {
    return fmt::format("{}", value);
  }
}

}  // namespace chain_monitoring
