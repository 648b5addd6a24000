#include "internal/api/http/request_document.h"

#include "components/http_server/request.h"

namespace api_http {

base::Error ErrBodyTooLarge() {
  return base::Errorf("{}: request body larger than {} bytes", ErrDecode,
                      http_server::kMaxBodyBytes);
}

}  // namespace api_http
