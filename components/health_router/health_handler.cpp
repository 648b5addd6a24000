#include "components/health_router/health_handler.h"

#include <nlohmann/json.hpp>

#include "components/health_router/router.h"

namespace health_router {

void handler::InfoHandler(http_server::ResponseWriter& w, http_server::Request& r) const {
  // infoResponse: service name first, then the conditions sorted by name.
  nlohmann::json conditions = nlohmann::json::object();
  for (const auto& [name, condition] : GetReadinessConditionsFromCtx(r)) {
    if (condition) conditions[name] = condition->GetConditionState();
  }
  nlohmann::ordered_json infoResponse = nlohmann::ordered_json::object();
  infoResponse["service_name"] = serviceName_;
  infoResponse["readiness_conditions"] = conditions;
  std::string body;
  try {
    body = infoResponse.dump();
  } catch (const nlohmann::json::exception&) {
    // Names that are not valid UTF-8 cannot be encoded.
    w.WriteHeader(500);
    return;
  }
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.Write(body);
}

void handler::LivenessHandler(http_server::ResponseWriter&, http_server::Request&) const {}

void handler::ReadinessHandler(http_server::ResponseWriter& w, http_server::Request& r) const {
  if (!GetReadinessConditionsFromCtx(r).AllReady()) w.WriteHeader(500);
}

}  // namespace health_router
