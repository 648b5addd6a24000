// Router: a request router with route groups, route names, readiness conditions and the
// health endpoints.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "components/base/error.h"
#include "components/health_router/health_handler.h"
#include "components/health_router/mux.h"
#include "components/health_router/readiness_condition.h"
#include "components/health_router/route_group.h"

namespace health_router {

// ContextKey names a request value set by the router's middleware.
using ContextKey = std::string_view;
// kReadinessConditionsKey holds a pointer to the router's ReadinessConditions (health routes
// only).
inline constexpr ContextKey kReadinessConditionsKey = "readinessConditions";
// kRouteNameKey holds the matched route's name as a std::string.
inline constexpr ContextKey kRouteNameKey = "routeName";

// HealthEndpointsConfig gives the paths of the health endpoints; a path without a leading
// "/" gets one.
struct HealthEndpointsConfig {
  std::string info_path;
  std::string liveness_path;
  std::string readiness_path;
};

// Router routes requests by method and exact path through groups of routes with shared
// middleware, names its routes and serves the health endpoints. The health endpoints and the
// answers to unmatched requests never wait for a handler thread; the routes of registered
// groups run on one, or ask for one when they must. Groups are registered and
// conditions created before serving; afterwards ServeHTTP and the conditions' states are safe
// to use from any thread.
class Router {
 public:
  explicit Router(std::string service_name) : health_(std::move(service_name)) {}
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // RegisterGroup validates the group and registers its routes; nothing on error. Their
  // handlers run on a handler thread, or with Mux::Cost::kQuick first on the network thread,
  // where they ask for a handler thread themselves before they block
  // (http_server::Request::ContinueOnHandlerThread).
  base::Error RegisterGroup(const RouteGroup* group, Mux::Cost cost = Mux::Cost::kMayBlock);
  base::Error RegisterGroup(const RouteGroup& group, Mux::Cost cost = Mux::Cost::kMayBlock) {
    return RegisterGroup(&group, cost);
  }

  // NewReadinessCondition enters a new, not ready condition under the name (replacing one).
  std::shared_ptr<ReadinessCondition> NewReadinessCondition(const std::string& name);
  const ReadinessConditions& Conditions() const { return readiness_conditions_; }

  // ReadinessMiddleware stores the router's conditions in the request under
  // "readinessConditions"; it never refuses a request.
  http_server::Middleware ReadinessMiddleware() const;

  // Method and Handle route directly on the underlying router, without a group.
  void Method(std::string method, std::string path, http_server::Handler h);
  void Handle(std::string path, http_server::Handler h);

  // ServeHTTP hands the request to the underlying router.
  void ServeHTTP(http_server::ResponseWriter& w, http_server::Request& r) const;

 private:
  friend base::Result<std::shared_ptr<Router>> NewRouterWithConfig(const std::string&,
                                                                   const HealthEndpointsConfig&);
  // NameMiddleware stores the route's name in the request under "routeName".
  http_server::Middleware NameMiddleware() const;

  Mux mux_;
  std::map<std::string, std::string, std::less<>> route_names_;  // route key -> name
  ReadinessConditions readiness_conditions_;
  HealthHandler health_;
};

// NewRouter gives a router with the health endpoints /infoz, /livez and /readyz.
base::Result<std::shared_ptr<Router>> NewRouter(const std::string& service_name);
// NewRouterWithConfig gives a router with the health endpoints at the configured paths.
base::Result<std::shared_ptr<Router>> NewRouterWithConfig(const std::string& service_name,
                                                          const HealthEndpointsConfig& config);

// GetReadinessConditionsFromCtx gives the conditions stored in the request, or none. They live
// as long as their router.
const ReadinessConditions& GetReadinessConditionsFromCtx(const http_server::Request& r);

}  // namespace health_router
