// HTTPRecorder: what the statistics middleware needs of the metrics component.
#pragma once

#include <chrono>
#include <string_view>

namespace metrics {

// HTTPRecorder counts the HTTP requests that the statistics middleware passes.
// Implementations are thread-safe.
class HTTPRecorder {
 public:
  virtual ~HTTPRecorder() = default;
  // RecordHTTPRequest records one request: path is its path name in statistics
  // ("measurements_v1", "unknown"), method the request method, source the request source
  // ("VEXA"), status the answer's status code as decimal text, start the moment the middleware
  // took the request.
  virtual void RecordHTTPRequest(std::string_view path, std::string_view method,
                                 std::string_view source, std::string_view status,
                                 std::chrono::steady_clock::time_point start) = 0;
};

}  // namespace metrics
