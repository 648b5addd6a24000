#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "components/metrics/metrics.h"
#include "components/metrics/response_writer.h"

namespace metrics {

namespace {

struct EndpointMaps {
  std::map<std::string, std::string> known_endpoints;
  std::map<std::string, std::string> endpoint_sources;
  std::string default_source;
};

// kStartKey keeps a request's start between its call on the network thread and its call on a
// handler thread.
constexpr std::string_view kStartKey = "metrics.start";

}  // namespace

http_server::Middleware RecordStatsMiddleware(HTTPRecorder& recorder,
                                              std::map<std::string, std::string> known_endpoints,
                                              std::map<std::string, std::string> endpoint_sources,
                                              std::string default_source) {
  auto maps = std::make_shared<const EndpointMaps>(EndpointMaps{
      std::move(known_endpoints), std::move(endpoint_sources), std::move(default_source)});
  return [&recorder, maps](http_server::Handler next) -> http_server::Handler {
    return [&recorder, maps, next = std::move(next)](http_server::ResponseWriter& w,
                                                     http_server::Request& r) {
      auto start = std::chrono::steady_clock::now();
      // A request that continued from the network thread counts from its first call.
      if (r.Continued()) {
        if (const auto* first = r.ValueAs<std::chrono::steady_clock::time_point>(kStartKey)) {
          start = *first;
        }
      }
      // The key is the URL as it arrived, query included, so a known path with a query string
      // counts as unknown.
      const std::string& key = r.target;
      auto known = maps->known_endpoints.find(key);
      std::string path = known != maps->known_endpoints.end() ? known->second : "unknown";
      auto source_it = maps->endpoint_sources.find(key);
      const std::string& source =
          source_it != maps->endpoint_sources.end() ? source_it->second : maps->default_source;

      StatusRecordingWriter status_writer(w);
      next(status_writer, r);
      if (r.ContinuationAsked()) {  // answered by the call on the handler thread
        r.SetValue(std::string(kStartKey), start);
        return;
      }
      recorder.RecordHTTPRequest(path, r.method, source, std::to_string(status_writer.status_code),
                                 start);
    };
  };
}

}  // namespace metrics
