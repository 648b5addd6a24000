#include "components/health_router/router.h"

#include <ranges>

namespace health_router {

namespace {

// preparePath makes a configured path absolute.
std::string preparePath(const std::string& path) {
  if (path.empty() || path.front() != '/') return "/" + path;
  return path;
}

std::string RouteKey(std::string_view path, std::string_view method) {
  std::string key;
  key.reserve(path.size() + 1 + method.size());
  key.append(path).append("-").append(method);
  return key;
}

}  // namespace

base::Result<std::shared_ptr<Router>> NewRouter(const std::string& serviceName) {
  return NewRouterWithConfig(
      serviceName, HealthEndpointsConfig{
                       .InfoPath = "infoz", .LivenessPath = "livez", .ReadinessPath = "readyz"});
}

base::Result<std::shared_ptr<Router>> NewRouterWithConfig(const std::string& serviceName,
                                                          const HealthEndpointsConfig& config) {
  auto router = std::make_shared<Router>(serviceName);
  const handler* h = &router->health_;
  RouteGroup group = NewRouteGroup();
  group.WithMiddleware(router->ReadinessMiddleware());
  group.WithHandlerFunc("GET", preparePath(config.InfoPath), config.InfoPath,
                        [h](auto& w, auto& r) { h->InfoHandler(w, r); });
  group.WithHandlerFunc("GET", preparePath(config.LivenessPath), config.LivenessPath,
                        [h](auto& w, auto& r) { h->LivenessHandler(w, r); });
  group.WithHandlerFunc("GET", preparePath(config.ReadinessPath), config.ReadinessPath,
                        [h](auto& w, auto& r) { h->ReadinessHandler(w, r); });
  // The health handlers only read the conditions: they answer on the network thread, so a
  // probe is answered however busy the handler threads are.
  if (base::Error err = router->RegisterGroup(&group, Mux::Cost::kQuick)) {
    return base::Fail(base::Errorf("failed to setup health routes: {}", err));
  }
  return router;
}

base::Error Router::RegisterGroup(const RouteGroup* group, Mux::Cost cost) {
  if (base::Error err = Validate(group)) return err;
  // Earlier middleware wraps later middleware: nameMiddleware, then the group's, then the
  // route's own, then the handler.
  std::vector<http_server::Middleware> shared{nameMiddleware()};
  shared.insert(shared.end(), group->middleware.begin(), group->middleware.end());
  for (const auto& [path, methods] : group->handlerRoutes) {
    for (const auto& [method, route] : methods) {
      http_server::Handler h = route.handler ? route.handler : route.handlerFunc;
      for (const auto& mw : route.middleware | std::views::reverse) h = mw(std::move(h));
      for (const auto& mw : shared | std::views::reverse) h = mw(std::move(h));
      mux_.Method(method, path, std::move(h), cost);
      std::string key = RouteKey(path, method);
      routeNames_[key] = route.name.empty() ? key : route.name;
    }
  }
  return {};
}

std::shared_ptr<ReadinessCondition> Router::NewReadinessCondition(const std::string& name) {
  auto condition = std::make_shared<ReadinessCondition>(name);
  readinessConditions_[name] = condition;
  return condition;
}

http_server::Middleware Router::ReadinessMiddleware() const {
  return [this](http_server::Handler next) -> http_server::Handler {
    return [this, next = std::move(next)](auto& w, auto& r) {
      r.SetValue(std::string(kReadinessConditionsKey), &readinessConditions_);
      next(w, r);
    };
  };
}

http_server::Middleware Router::nameMiddleware() const {
  return [this](http_server::Handler next) -> http_server::Handler {
    return [this, next = std::move(next)](auto& w, auto& r) {
      const auto* pattern = r.template ValueAs<std::string>(kRoutePatternKey);
      std::string key = RouteKey(pattern ? *pattern : r.path, r.method);
      auto it = routeNames_.find(key);
      r.SetValue(std::string(kRouteNameKey), it == routeNames_.end() ? key : it->second);
      next(w, r);
    };
  };
}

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
  const auto* conditions = r.ValueAs<const ReadinessConditions*>(kReadinessConditionsKey);
  return conditions ? **conditions : kNone;
}

}  // namespace health_router
