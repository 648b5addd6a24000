// Reading the decimal number texts of the documents at single precision.
#pragma once

#include <string_view>

#include "components/base/error.h"

namespace api_http {

// ParseFloat32 reads the whole text as a floating-point number rounded once, correctly, to
// single precision: an optional sign, then decimal digits with an optional point and exponent
// ("52.1", "-.5", "1e-3"), a hexadecimal mantissa with a binary exponent ("0x1.8p1"), or "inf",
// "infinity" or "nan" in any letter case. A number beyond the single-precision range fails;
// one too small for it gives zero. No blanks are allowed. Thread-safe.
base::Result<float> ParseFloat32(std::string_view text);

}  // namespace api_http
