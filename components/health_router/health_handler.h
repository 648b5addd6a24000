// The health handlers: info, liveness and readiness answers.
#pragma once

#include <string>

#include "components/http_server/response_writer.h"

namespace health_router {

// handler answers the health endpoints of a service. Stateless after construction; its
// methods are safe to call from any thread.
class HealthHandler {
 public:
  explicit HealthHandler(std::string service_name) : service_name_(std::move(service_name)) {}

  // InfoHandler answers 200 with the service name and the state of every readiness condition
  // as JSON; 500 when the answer cannot be encoded.
  void InfoHandler(http_server::ResponseWriter& w, http_server::Request& r) const;
  // LivenessHandler answers 200 with an empty body.
  void LivenessHandler(http_server::ResponseWriter& w, http_server::Request& r) const;
  // ReadinessHandler answers 500 when a readiness condition is not ready, else 200; empty body.
  void ReadinessHandler(http_server::ResponseWriter& w, http_server::Request& r) const;

 private:
  std::string service_name_;
};

}  // namespace health_router
