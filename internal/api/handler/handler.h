// Handler: the ingest server's handler, routing the ingest documents to the data services
// beside the health endpoints.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "components/base/error.h"
#include "components/health_router/readiness_condition.h"
#include "components/health_router/router.h"
#include "components/http_server/request.h"
#include "components/http_server/response_writer.h"
#include "components/metrics/http_recorder.h"
#include "internal/counters/service.h"
#include "internal/events/service.h"
#include "internal/measurements/service.h"
#include "internal/openevents/service.h"
#include "internal/quarantine/keeper.h"

namespace handler {

// kKnownEndpoints maps the request URL of each ingest route to its statistics path name.
extern const std::map<std::string, std::string> kKnownEndpoints;
// kEndpointSources maps a request URL to its request source; empty, so every request counts
// under the default source "VEXA".
extern const std::map<std::string, std::string> kEndpointSources;

// Handler answers every request of the ingest server: the four ingest routes, each for PUT and
// POST, and the health endpoints. Built once by New; afterwards ServeHTTP may run on many
// threads at once. The services and the statistics recorder must outlive the handler.
class Handler {
 public:
  // ServeHTTP logs the request at debug level and hands it to the router.
  void ServeHTTP(http_server::ResponseWriter& w, http_server::Request& r) const;

  // NewReadinessCondition creates a not-ready condition of the readiness endpoint. Call it
  // before serving.
  std::shared_ptr<health_router::ReadinessCondition> NewReadinessCondition(const std::string& name);

  // AsHandler gives ServeHTTP as a handler function for the server; the Handler must outlive it.
  http_server::Handler AsHandler() const;

 private:
  friend base::Result<std::unique_ptr<Handler>> New(const std::string&,
                                                    const measurements::Service&,
                                                    const counters::Service&,
                                                    const events::Service&,
                                                    const openevents::Service&,
                                                    metrics::HTTPRecorder&, quarantine::Keeper*);
  Handler() = default;

  std::shared_ptr<health_router::Router> router_;
};

// New builds the handler with the router of the service name, the ingest routes and the
// statistics middleware, which records every ingest request with stats_recorder. With a keeper,
// the ingest routes hand it every document that they refuse (answered 204 or 205); it must
// outlive the handler. A failure is logged and given back.
base::Result<std::unique_ptr<Handler>> New(const std::string& service_name,
                                           const measurements::Service& measurements_service,
                                           const counters::Service& counters_service,
                                           const events::Service& events_service,
                                           const openevents::Service& openevents_service,
                                           metrics::HTTPRecorder& stats_recorder,
                                           quarantine::Keeper* keeper = nullptr);

}  // namespace handler
