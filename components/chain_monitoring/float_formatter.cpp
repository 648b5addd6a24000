/*
 * Turns the stored precision into a printf-style format: 3 gives "%.3f", 0 gives "%f".
 */
#include "components/chain_monitoring/float_formatter.h"

#include <fmt/format.h>

namespace chain_monitoring {

std::string FloatFormatter::GetFormatString() const {
  if (precision_ == 0) return "%f";
  return fmt::format("%.{}f", precision_);
}

}  // namespace chain_monitoring
