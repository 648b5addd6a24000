// The rolling-stock identity that the on-board platform gives through the environment.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "components/base/error.h"

namespace train_identity {

inline constexpr base::Sentinel ErrNotFound{"environment variable not found"};

// GetRollingStockRSUType gives the train type from ZELK_RSU_TYPE, upper-cased, or ErrNotFound.
// Thread-safe; the first successful read stays the value for the life of the process.
base::Result<std::string> GetRollingStockRSUType();

// GetRollingStockNumber gives the rolling-stock number from ZELK_RSU_NR unchanged, or
// ErrNotFound. Thread-safe; the first successful read stays the value.
base::Result<std::string> GetRollingStockNumber();

// LookupEnv gives the variable's value and whether it is set (an empty value counts as set).
// A found value is cached for the life of the process; a missing one is looked up again on the
// next call. Thread-safe.
std::pair<std::string, bool> LookupEnv(std::string_view name);

}  // namespace train_identity
