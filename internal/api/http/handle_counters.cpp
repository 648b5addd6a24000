#include "components/logger/logger.h"
#include "internal/api/http/endpoints.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

http_server::Handler handleCounters(const CountersService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    auto doc = readDocument<countersRequest>(w, r);
    if (!doc) return;
    auto counters = doc->TrainSystemsMonitoringDataPerformanceCounters.getMapping();
    if (!counters) {
      logger::Warning("unable to parse invalid counter value type", {{"error", counters.error()}});
      w.WriteHeader(kStatusInvalidDocument);
      return;
    }
    if (base::Error err =
            service.HandleCounters(r.context, doc->Header.SequenceNumber, *counters)) {
      writeResponseCodeBasedOnError(err, w);
      return;
    }
    w.WriteHeader(200);
  };
}

}  // namespace api_http
