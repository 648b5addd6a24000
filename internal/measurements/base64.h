// DecodeBase64: the standard Base64 decoding of the measurement-set data texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "components/base/error.h"

namespace measurements {

// DecodeBase64 decodes standard Base64 (the RFC 4648 alphabet with "=" padding, so the text
// comes in whole groups of four characters). Carriage returns and line feeds anywhere in the
// text are skipped; any other character outside the alphabet, missing or misplaced padding and
// anything after the padding fail with "illegal base64 data at input byte <n>", n counting
// from 0 in the text as given. Unused low bits of the last group are not checked. Thread-safe.
base::Result<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace measurements
