// The status codes of the ingest endpoints after a data service failed.
#pragma once

#include "components/base/error.h"
#include "components/http_server/response_writer.h"

namespace api_http {

// kStatusNotProcessable answers a valid document that its service cannot process (an unknown
// pelkan model, say): sending it again will not help.
inline constexpr int kStatusNotProcessable = 205;

// IsAMQPSendError tells whether the error is, or wraps or joins at any depth, one of the AMQP
// connection's errors ErrSend, ErrDestroyed or ErrNoConnection. Thread-safe.
bool IsAMQPSendError(const base::Error& err);

// WriteResponseCodeBasedOnError answers 500 for an AMQP connection error (the document may be
// sent again later) and 205 for any other error (sending it again will not help).
void WriteResponseCodeBasedOnError(const base::Error& err, http_server::ResponseWriter& w);

// WriteOutcome answers 200 when the service handled the document, else as
// WriteResponseCodeBasedOnError.
void WriteOutcome(const base::Error& err, http_server::ResponseWriter& w);

}  // namespace api_http
