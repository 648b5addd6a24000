/*
 * Builds the handler chains that serve requests, and the health endpoints on top of them.
 * Registration wraps each handler in its middleware once and stores the finished chain in the mux,
 * with the route's name kept beside it. At serving time the mux stores the matched pattern,
 * NameMiddleware turns it into the route's name, then the group's middleware and the handler run.
 * The router's own middleware holds a plain pointer to it, so the router must outlive the requests
 * it serves.
 */
#include "components/health_router/router.h"

#include <ranges>

namespace health_router {

namespace {

// PreparePath makes a configured path absolute.
std::string PreparePath(const std::string& path) {
  // An empty path becomes "/", and "infoz" becomes "/infoz".
  if (path.empty() || path.front() != '/') return "/" + path;
  return path;
}

// Registration and NameMiddleware must build the key alike, or names are not found: "/x" and "GET"
// give "/x-GET".
std::string RouteKey(std::string_view path, std::string_view method) {
  std::string key;
  key.reserve(path.size() + 1 + method.size());
  key.append(path).append("-").append(method);
  return key;
}

}  // namespace

base::Result<std::shared_ptr<Router>> NewRouter(const std::string& service_name) {
  return NewRouterWithConfig(service_name, HealthEndpointsConfig{.info_path = "infoz",
                                                                 .liveness_path = "livez",
                                                                 .readiness_path = "readyz"});
}

base::Result<std::shared_ptr<Router>> NewRouterWithConfig(const std::string& service_name,
                                                          const HealthEndpointsConfig& config) {
  auto router = std::make_shared<Router>(service_name);
  // The handlers end up in the router's own mux, so they capture a plain pointer; a shared_ptr to
  // the router would form a cycle and keep it alive forever.
  const HealthHandler* h = &router->health_;
  RouteGroup group = NewRouteGroup();
  group.WithMiddleware(router->ReadinessMiddleware());
  group.WithHandlerFunc("GET", PreparePath(config.info_path), config.info_path,
                        [h](auto& w, auto& r) { h->InfoHandler(w, r); });
  group.WithHandlerFunc("GET", PreparePath(config.liveness_path), config.liveness_path,
                        [h](auto& w, auto& r) { h->LivenessHandler(w, r); });
  group.WithHandlerFunc("GET", PreparePath(config.readiness_path), config.readiness_path,
                        [h](auto& w, auto& r) { h->ReadinessHandler(w, r); });
  // The health handlers only read the conditions: they answer on the network thread, so a
  // probe is answered however busy the handler threads are.
  if (base::Error err = router->RegisterGroup(&group, Mux::Cost::kQuick)) {
    return base::Fail(base::Errorf("failed to setup health routes: {}", err));
  }
  return router;
}

base::Error Router::RegisterGroup(const RouteGroup* group, Mux::Cost cost) {
  // Validation comes before the first change to mux_, so a refused group leaves no routes behind.
  if (base::Error err = Validate(group)) return err;
  // Earlier middleware wraps later middleware: NameMiddleware, then the group's, then the
  // route's own, then the handler.
  std::vector<http_server::Middleware> shared{NameMiddleware()};
  shared.insert(shared.end(), group->middleware.begin(), group->middleware.end());
  for (const auto& [path, methods] : group->handler_routes) {
    for (const auto& [method, route] : methods) {
      http_server::Handler h = route.handler ? route.handler : route.handler_func;
      // Wrapping goes from the inside out, hence the reverse order: with shared {name, a} and
      // route {b}, the chain becomes name(a(b(handler))).
      for (const auto& mw : route.middleware | std::views::reverse) h = mw(std::move(h));
      for (const auto& mw : shared | std::views::reverse) h = mw(std::move(h));
      mux_.Method(method, path, std::move(h), cost);
      std::string key = RouteKey(path, method);
      route_names_[key] = route.name.empty() ? key : route.name;
    }
  }
  return {};
}

std::shared_ptr<ReadinessCondition> Router::NewReadinessCondition(const std::string& name) {
  auto condition = std::make_shared<ReadinessCondition>(name);
  // A holder of a replaced condition can still set it, but its state no longer counts here.
  readiness_conditions_[name] = condition;
  return condition;
}

http_server::Middleware Router::ReadinessMiddleware() const {
  return [this](http_server::Handler next) -> http_server::Handler {
    return [this, next = std::move(next)](auto& w, auto& r) {
      // The stored type, const ReadinessConditions*, must be the one GetReadinessConditionsFromCtx
      // asks for.
      r.SetValue(std::string(kReadinessConditionsKey), &readiness_conditions_);
      next(w, r);
    };
  };
}

http_server::Middleware Router::NameMiddleware() const {
  return [this](http_server::Handler next) -> http_server::Handler {
    return [this, next = std::move(next)](auto& w, auto& r) {
      const auto* pattern = r.template ValueAs<std::string>(kRoutePatternKey);
      std::string key = RouteKey(pattern ? *pattern : r.path, r.method);
      auto it = route_names_.find(key);
      r.SetValue(std::string(kRouteNameKey), it == route_names_.end() ? key : it->second);
      next(w, r);
    };
  };
}

// Routes added here skip RegisterGroup, so they get no name and no middleware, and count as
// kMayBlock.
void Router::Method(std::string method, std::string path, http_server::Handler h) {
  mux_.Method(std::move(method), std::move(path), std::move(h));
}

void Router::Handle(std::string path, http_server::Handler h) {
  mux_.Handle(std::move(path), std::move(h));
}

void Router::ServeHTTP(http_server::ResponseWriter& w, http_server::Request& r) const {
  mux_.ServeHTTP(w, r);
}

const ReadinessConditions& GetReadinessConditionsFromCtx(const http_server::Request& r) {
  static const ReadinessConditions kNone;
  // ValueAs gives a pointer to the stored pointer, hence the double dereference; the static empty
  // map keeps the returned reference valid when nothing was stored.
  const auto* conditions = r.ValueAs<const ReadinessConditions*>(kReadinessConditionsKey);
  return conditions ? **conditions : kNone;
}

}  // namespace health_router
