/*
 * Answers health requests from the conditions that GetReadinessConditionsFromCtx finds in the
 * request, so a request that carries none is treated as having no conditions at all.
 */
#include "components/health_router/health_handler.h"

#include <nlohmann/json.hpp>

#include "components/health_router/router.h"

namespace health_router {

void HealthHandler::InfoHandler(http_server::ResponseWriter& w, http_server::Request& r) const {
  // info_response: service name first, then the conditions sorted by name.
  nlohmann::json conditions = nlohmann::json::object();
  for (const auto& [name, condition] : GetReadinessConditionsFromCtx(r)) {
    if (condition) conditions[name] = condition->GetConditionState();
  }
  // An ordered object keeps insertion order; a plain one would sort readiness_conditions before
  // service_name.
  nlohmann::ordered_json info_response = nlohmann::ordered_json::object();
  info_response["service_name"] = service_name_;
  info_response["readiness_conditions"] = conditions;
  std::string body;
  // Encoding comes before any header or status is set, so a failure can still be answered with a
  // 500.
  try {
    body = info_response.dump();
  } catch (const nlohmann::json::exception&) {
    // Names that are not valid UTF-8 cannot be encoded.
    w.WriteHeader(500);
    return;
  }
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.Write(body);
}

void HealthHandler::LivenessHandler(http_server::ResponseWriter&, http_server::Request&) const {}

void HealthHandler::ReadinessHandler(http_server::ResponseWriter& w,
                                     http_server::Request& r) const {
  if (!GetReadinessConditionsFromCtx(r).AllReady()) w.WriteHeader(500);
}

}  // namespace health_router
