// FloatFormatter: fixed-point formatting of floating-point metric values.
#pragma once

#include <string>

#include "components/chain_monitoring/metric.h"

namespace chain_monitoring {

// FloatFormatter formats with a fixed number of decimals; precision 0 means the plain "%f"
// (six decimals). Immutable, thread-safe.
class FloatFormatter : public Formatter {
 public:
  constexpr explicit FloatFormatter(unsigned precision) : precision_(precision) {}
  std::string GetFormatString() const override;
  unsigned Precision() const { return precision_; }

 private:
  unsigned precision_;
};

// kDefaultFloatFormatter has one decimal.
inline const FloatFormatter kDefaultFloatFormatter{1};

}  // namespace chain_monitoring
