#include "internal/api/http/response_code.h"

#include "components/amqp_connection/errors.h"

namespace api_http {

bool isAmqpSendError(const base::Error& err) {
  return base::Is(err, amqp_connection::ErrSend) || base::Is(err, amqp_connection::ErrDestroyed) ||
         base::Is(err, amqp_connection::ErrNoConnection);
}

void writeResponseCodeBasedOnError(const base::Error& err, http_server::ResponseWriter& w) {
  w.WriteHeader(isAmqpSendError(err) ? 500 : 205);
}

void WriteOutcome(const base::Error& err, http_server::ResponseWriter& w) {
  if (err) return writeResponseCodeBasedOnError(err, w);
  w.WriteHeader(200);
}

}  // namespace api_http
