// The first steps every ingest endpoint takes: read the body into its document and validate it.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <source_location>
#include <utility>

#include "components/base/error.h"
#include "components/http_server/request.h"
#include "components/http_server/response_writer.h"
#include "components/logger/logger.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/documents.h"
#include "internal/api/http/errors.h"

namespace api_http {

// kStatusInvalidDocument answers a body that is not a valid document of the route.
inline constexpr int kStatusInvalidDocument = 204;

// errBodyTooLarge is the decoding error of a body that the server did not read because of its
// size (an ErrDecode).
base::Error errBodyTooLarge();

// readDocument gives the request's document of type T when it decodes and validates. Otherwise
// it logs one warning ("invalid request json" or "received invalid request: %v", the document
// and the error each cut at kDescribeLimit), answers 204 and gives nothing. Thread-safe.
template <typename T>
std::optional<T> readDocument(http_server::ResponseWriter& w, const http_server::Request& r,
                              std::source_location loc = std::source_location::current()) {
  base::Result<T> doc = r.body_too_large ? base::Fail(errBodyTooLarge()) : decodeRequest<T>(r.body);
  if (!doc) {
    logger::Warning("invalid request json", {{"error", cutText(doc.error().Text())}}, loc);
    w.WriteHeader(kStatusInvalidDocument);
    return std::nullopt;
  }
  if (base::Error err = doc->validate()) {
    logger::Warning(fmt::format("received invalid request: {}", *doc),
                    {{"error", cutText(err.Text())}}, loc);
    w.WriteHeader(kStatusInvalidDocument);
    return std::nullopt;
  }
  return std::move(*doc);
}

}  // namespace api_http
