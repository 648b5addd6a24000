#include <optional>
#include <source_location>
#include <utility>

#include "components/logger/logger.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/endpoints.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

namespace {

// CountersOf gives the document's counters, or logs why they are not valid, answers 204 and
// gives nothing.
std::optional<Counters> CountersOf(const CountersRequest& doc, http_server::ResponseWriter& w) {
  auto counters = doc.train_systems_monitoring_data_performance_counters.GetMapping();
  if (!counters) {
    logger::Warning("unable to parse invalid counter value type",
                    {{"error", CutText(counters.error().Text())}});
    w.WriteHeader(kStatusInvalidDocument);
    return std::nullopt;
  }
  return std::move(*counters);
}

}  // namespace

http_server::Handler CountersEndpoint(const CountersService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      auto doc =
          ReadDocumentOnNetworkThread<CountersRequest>(w, r, std::source_location::current());
      if (!doc) return;
      auto counters = CountersOf(*doc, w);
      if (!counters) return;
      StartOrContinue(r, std::move(*doc), [&](const CountersRequest& d, Done done) {
        return service.StartCounters(r.context, d.header.sequence_number, *counters,
                                     std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<CountersRequest>(w, r);
    if (!doc) return;
    auto counters = CountersOf(*doc, w);
    if (!counters) return;
    WriteOutcome(service.HandleCounters(r.context, doc->header.sequence_number, *counters), w);
  };
}

}  // namespace api_http
