// ExpositionHandler: the Prometheus text exposition of a registry over HTTP.
#pragma once

#include <prometheus/registry.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/http_server/response_writer.h"

namespace metrics {

// ExpositionHandler answers every request with the registry's series in the text exposition
// format (version 0.0.4), gzip-compressed when the request accepts gzip. Families without series
// are left out. Safe to call from any thread.
http_server::Handler ExpositionHandler(std::shared_ptr<prometheus::Registry> registry);

// GzipAccepted tells whether an Accept-Encoding value lists gzip.
bool GzipAccepted(std::string_view accept_encoding);

// GzipCompress gives the data as a gzip stream; nothing when compression fails.
std::optional<std::string> GzipCompress(std::string_view data);

}  // namespace metrics
