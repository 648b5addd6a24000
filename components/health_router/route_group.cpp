/*
 * Builds up a group by chained calls and checks it before a router takes it. Empty middleware and
 * functions are dropped as they are added, yet handler_routes is public and can be filled
 * directly, so Validate looks at the stored routes again.
 */
#include "components/health_router/route_group.h"

namespace health_router {

RouteGroup NewRouteGroup() { return RouteGroup{}; }

RouteGroup& RouteGroup::WithMiddleware(http_server::Middleware mw) {
  if (mw) middleware.push_back(std::move(mw));
  return *this;
}

RouteGroup& RouteGroup::WithHandlerFunc(const std::string& method, const std::string& path,
                                        std::string name, http_server::Handler fn) {
  if (!fn) return *this;
  HandlerRoute route;
  route.name = std::move(name);
  route.handler_func = std::move(fn);
  // The whole route is replaced, so middleware set on an earlier one for this path and method is
  // lost.
  handler_routes[path][method] = std::move(route);
  return *this;
}

base::Error RouteGroup::Validate() const { return health_router::Validate(this); }

base::Error Validate(const RouteGroup* group) {
  if (group == nullptr) return base::Errorf("{}: nil object", ErrRouteGroupValidation);
  if (group->handler_routes.empty()) {
    return base::Errorf("{}: no routes supplied", ErrRouteGroupValidation);
  }
  for (const auto& [path, methods] : group->handler_routes) {
    for (const auto& [method, route] : methods) {
      // Either handler is enough; the first route with neither, in path then method order, ends
      // the check.
      if (!route.handler && !route.handler_func) {
        return base::Errorf("{}: no handler or handlerFunc for route[{} - {}]",
                            ErrRouteGroupValidation, path, method);
      }
    }
  }
  return {};
}

}  // namespace health_router
