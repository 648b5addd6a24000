#include <map>
#include <source_location>
#include <string>
#include <utility>

#include "internal/api/http/endpoints.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

std::pair<MeasurementSets, std::string> extractMeasurementSets(const measurementsRequest& doc,
                                                               const MeasurementsService& service) {
  MeasurementSets sets;
  std::map<std::string, Time, std::less<>> newest;  // a missing entry counts as the zero time
  std::string pelkan_model;
  for (const auto& entry : doc.TrainSystemsMonitoringDataMeasurements) {
    pelkan_model = entry.Device.SoftwareConfiguration;
    if (!service.MeasurementSetIsInDataset(entry.MeasurementSetType, pelkan_model)) continue;
    Time& taken = newest[entry.MeasurementSetType];
    if (taken > entry.MeasurementDatetime) continue;
    sets[entry.MeasurementSetType] = entry.Data;
    taken = entry.MeasurementDatetime;
  }
  return {std::move(sets), std::move(pelkan_model)};
}

http_server::Handler handleMeasurements(const MeasurementsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      auto doc =
          ReadDocumentOnNetworkThread<measurementsRequest>(w, r, std::source_location::current());
      if (!doc) return;
      StartOrContinue(r, std::move(*doc), [&](const measurementsRequest& d, Done done) {
        auto [sets, pelkanModel] = extractMeasurementSets(d, service);
        return service.StartMeasurements(r.context, d.Header.SequenceNumber, pelkanModel, sets,
                                         std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<measurementsRequest>(w, r);
    if (!doc) return;
    auto [sets, pelkanModel] = extractMeasurementSets(*doc, service);
    WriteOutcome(
        service.HandleMeasurements(r.context, doc->Header.SequenceNumber, pelkanModel, sets), w);
  };
}

}  // namespace api_http
