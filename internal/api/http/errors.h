// Error identities of the request documents.
#pragma once

#include "components/base/error.h"

namespace api_http {

// ErrDecode marks every error of decoding a request body: not JSON, not a document of the
// expected shape, or a value of the wrong type.
inline constexpr base::Sentinel ErrDecode{"invalid request document"};

}  // namespace api_http
