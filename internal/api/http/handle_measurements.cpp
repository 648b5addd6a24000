#include <map>
#include <source_location>
#include <string>
#include <utility>

#include "internal/api/http/endpoints.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"

namespace api_http {

std::pair<MeasurementSets, std::string> ExtractMeasurementSets(const MeasurementsRequest& doc,
                                                               const MeasurementsService& service) {
  MeasurementSets sets;
  std::map<std::string, Time, std::less<>> newest;  // a missing entry counts as the zero time
  std::string pelkan_model;
  for (const auto& entry : doc.train_systems_monitoring_data_measurements) {
    pelkan_model = entry.device.software_configuration;
    if (!service.MeasurementSetIsInDataset(entry.measurement_set_type, pelkan_model)) continue;
    Time& taken = newest[entry.measurement_set_type];
    if (taken > entry.measurement_datetime) continue;
    sets[entry.measurement_set_type] = entry.data;
    taken = entry.measurement_datetime;
  }
  return {std::move(sets), std::move(pelkan_model)};
}

http_server::Handler MeasurementsEndpoint(const MeasurementsService& service) {
  return [&service](http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.OnNetworkThread()) {
      auto doc =
          ReadDocumentOnNetworkThread<MeasurementsRequest>(w, r, std::source_location::current());
      if (!doc) return;
      StartOrContinue(r, std::move(*doc), [&](const MeasurementsRequest& d, Done done) {
        auto [sets, pelkanModel] = ExtractMeasurementSets(d, service);
        return service.StartMeasurements(r.context, d.header.sequence_number, pelkanModel, sets,
                                         std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return WriteOutcome(*outcome, w);
    auto doc = ReadDocument<MeasurementsRequest>(w, r);
    if (!doc) return;
    auto [sets, pelkanModel] = ExtractMeasurementSets(*doc, service);
    WriteOutcome(
        service.HandleMeasurements(r.context, doc->header.sequence_number, pelkanModel, sets), w);
  };
}

}  // namespace api_http
