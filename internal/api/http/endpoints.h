// The ingest endpoints: one handler function per document kind, and what they derive from the
// documents for the data services.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "components/http_server/response_writer.h"
#include "internal/api/http/documents.h"
#include "internal/counters/service.h"
#include "internal/events/service.h"
#include "internal/measurements/service.h"
#include "internal/openevents/service.h"
#include "internal/quarantine/keeper.h"

namespace api_http {

// Each handler function decodes and validates its document, calls its service with the
// request's context and answers with a status code alone: 204 for a body that is not a valid
// document of the route (a body over the server's size limit included), 200 when the service
// handled it, else WriteResponseCodeBasedOnError. Every failure logs at most one warning. With a
// keeper, every document answered 204 or 205 is handed to it with that warning's reason. The
// service and the keeper must outlive the handler; the handler keeps no state and runs on many
// threads at once.
http_server::Handler MeasurementsEndpoint(const measurements::Service& service,
                                          quarantine::Keeper* keeper = nullptr);
http_server::Handler CountersEndpoint(const counters::Service& service,
                                      quarantine::Keeper* keeper = nullptr);
http_server::Handler EventsEndpoint(const events::Service& service,
                                    quarantine::Keeper* keeper = nullptr);
http_server::Handler OpenEventsEndpoint(const openevents::Service& service,
                                        quarantine::Keeper* keeper = nullptr);

// ExtractMeasurementSets gives, for each set type that the entry's own pelkan model has a
// dataset of, the data of the newest entry (of equal times the later one), and the pelkan model
// of the last entry. Thread-safe when the service is.
std::pair<measurements::MeasurementSets, std::string> ExtractMeasurementSets(
    const MeasurementsRequest& doc, const measurements::Service& service);

// GetActiveEventsMapping gives the device's active events in order, each with its code and
// start (absent stays absent); an absent list gives an empty one. Thread-safe.
std::vector<openevents::ActiveEvent> GetActiveEventsMapping(const OpenEvent& open_event);

}  // namespace api_http
