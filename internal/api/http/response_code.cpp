/*
 * Maps a service call's outcome to one status code, with the AMQP check deciding between the two
 * failure codes.
 */
#include "internal/api/http/response_code.h"

#include "components/amqp_connection/errors.h"

namespace api_http {

bool IsAMQPSendError(const base::Error& err) {
  return base::Is(err, amqp_connection::ErrSend) || base::Is(err, amqp_connection::ErrDestroyed) ||
         base::Is(err, amqp_connection::ErrNoConnection);
}

void WriteResponseCodeBasedOnError(const base::Error& err, http_server::ResponseWriter& w) {
  w.WriteHeader(IsAMQPSendError(err) ? 500 : kStatusNotProcessable);
}

void WriteOutcome(const base::Error& err, http_server::ResponseWriter& w) {
  // An error that is set tests true; returning here keeps the 200 below from being written as
  // well.
  if (err) return WriteResponseCodeBasedOnError(err, w);
  w.WriteHeader(200);
}

}  // namespace api_http
