#include <optional>
#include <source_location>
#include <utility>

#include "components/logger/logger.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/document_endpoint.h"
#include "internal/api/http/endpoints.h"

namespace api_http {

namespace {

// CountersOf gives the document's counters, or logs why they are not valid, answers 204 and
// gives nothing.
std::optional<counters::Counters> CountersOf(const CountersRequest& doc,
                                             http_server::ResponseWriter& w) {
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

http_server::Handler CountersEndpoint(const counters::Service& service) {
  return DocumentEndpoint<CountersRequest>(
      std::source_location::current(), CountersOf,
      [&service](const base::Context& ctx, const CountersRequest& doc,
                 const counters::Counters& counters, amqp_connection::SendDone done) {
        return service.StartCounters(ctx, doc.header.sequence_number, counters, std::move(done));
      },
      [&service](const base::Context& ctx, const CountersRequest& doc,
                 const counters::Counters& counters) {
        return service.HandleCounters(ctx, doc.header.sequence_number, counters);
      });
}

}  // namespace api_http
