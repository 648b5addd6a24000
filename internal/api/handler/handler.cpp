/*
 * Builds the ingest server's router and passes requests on to it. New puts the four document
 * routes in one group behind the statistics middleware, registers the group, and then moves the
 * router into the Handler. ServeHTTP, the function from AsHandler and the readiness conditions all
 * work on that one router, which stays the same once New has returned.
 */
#include "internal/api/handler/handler.h"

#include <fmt/format.h>

#include <utility>

#include "components/health_router/route_group.h"
#include "components/logger/logger.h"
#include "components/metrics/metrics.h"
#include "internal/api/http/endpoints.h"

namespace handler {

namespace {

// Each path is used twice, as a route in New and as a key of kKnownEndpoints. Sharing the constant
// keeps the two equal; a route without its key would be counted as "unknown".
constexpr const char* kMeasurementsPath = "/v1.0/TrainSystemsMonitoringDataMeasurements";
constexpr const char* kCountersPath = "/v1.0/TrainSystemsMonitoringDataPerformanceCounters";
constexpr const char* kEventsPath = "/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents";
constexpr const char* kOpenEventsPath = "/v1.0/TrainSystemsMonitoringEventSynchronisation";

// AddRoute registers the handler function for PUT and then POST on the path.
void AddRoute(health_router::RouteGroup& group, const std::string& path, const std::string& name,
              const http_server::Handler& fn) {
  group.WithHandlerFunc("PUT", path, name, fn);
  group.WithHandlerFunc("POST", path, name, fn);
}

}  // namespace

// The key is compared with the whole request URL, query included: a POST to the measurements path
// with "?x=1" is routed as usual but counted as "unknown".
const std::map<std::string, std::string> kKnownEndpoints = {
    {kMeasurementsPath, "measurements_v1"},
    {kCountersPath, "counters_v1"},
    {kEventsPath, "events_v1"},
    {kOpenEventsPath, "openevents_v1"},
};

const std::map<std::string, std::string> kEndpointSources = {};

base::Result<std::unique_ptr<Handler>> New(const std::string& service_name,
                                           const measurements::Service& measurements_service,
                                           const counters::Service& counters_service,
                                           const events::Service& events_service,
                                           const openevents::Service& openevents_service,
                                           metrics::HTTPRecorder& stats_recorder,
                                           quarantine::Keeper* keeper) {
  // The constructor is private and New is a friend, so std::make_unique could not build the
  // object.
  std::unique_ptr<Handler> h(new Handler());
  auto router = health_router::NewRouter(service_name);
  if (!router) return base::Fail(router.error());

  health_router::RouteGroup group = health_router::NewRouteGroup();
  // The middleware belongs to the group, not to the router, so health requests and the router's
  // own 405 answers are not counted.
  group.WithMiddleware(
      metrics::RecordStatsMiddleware(stats_recorder, kKnownEndpoints, kEndpointSources, "VEXA"));
  AddRoute(group, kMeasurementsPath, "vexa_measurements",
           api_http::MeasurementsEndpoint(measurements_service, keeper));
  AddRoute(group, kCountersPath, "vexa_counters",
           api_http::CountersEndpoint(counters_service, keeper));
  AddRoute(group, kEventsPath, "vexa_events", api_http::EventsEndpoint(events_service, keeper));
  AddRoute(group, kOpenEventsPath, "vexa_openevents",
           api_http::OpenEventsEndpoint(openevents_service, keeper));
  // The ingest handlers decode and validate a document on the network thread, answer an invalid
  // one there, and continue on a handler thread to hand a valid one to its service.
  if (base::Error err = (*router)->RegisterGroup(group, health_router::Mux::Cost::kQuick)) {
    logger::Error("vexa route group failed to register", {{"error", err}});
    return base::Fail(err);
  }
  // The router is handed over after its group has registered, so ServeHTTP can use router_ without
  // a null check.
  h->router_ = std::move(*router);
  return h;
}

void Handler::ServeHTTP(http_server::ResponseWriter& w, http_server::Request& r) const {
  // A request that continues on a handler thread passes here a second time; it is logged once.
  if (!r.Continued() && logger::Enabled(logger::Level::kDebug)) {
    logger::Debug(fmt::format("Handling {} {} from {}", r.method, r.target, r.remote_addr));
  }
  router_->ServeHTTP(w, r);
}

std::shared_ptr<health_router::ReadinessCondition> Handler::NewReadinessCondition(
    const std::string& name) {
  return router_->NewReadinessCondition(name);
}

// The function holds a bare pointer to this Handler. Moving the unique_ptr that New gave is
// harmless, since the object keeps its address.
http_server::Handler Handler::AsHandler() const {
  return [this](http_server::ResponseWriter& w, http_server::Request& r) { ServeHTTP(w, r); };
}

}  // namespace handler
