// expositionHandler: the Prometheus text exposition of a registry over HTTP.
#pragma once

#include <prometheus/registry.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/http_server/response_writer.h"

namespace metrics {

// expositionHandler answers every request with the registry's series in the text exposition
// format (version 0.0.4), gzip-compressed when the request accepts gzip. Families without series
// are left out. Safe to call from any thread.
http_server::Handler expositionHandler(std::shared_ptr<prometheus::Registry> registry);

// gzipAccepted tells whether an Accept-Encoding value lists gzip.
bool gzipAccepted(std::string_view acceptEncoding);

// gzipCompress gives the data as a gzip stream; nothing when compression fails.
std::optional<std::string> gzipCompress(std::string_view data);

}  // namespace metrics
