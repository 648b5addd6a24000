// RouteGroup: routes that share middleware, validated before they are registered.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "components/base/error.h"
#include "components/http_server/response_writer.h"

namespace health_router {

// ErrRouteGroupValidation is wrapped by every route-group validation error.
inline constexpr base::Sentinel ErrRouteGroupValidation{"route group validation error"};

// HandlerRoute is one route of a group: a handler object (preferred) or a handler function,
// and middleware for this route alone, applied in list order.
struct HandlerRoute {
  std::string name;  // may be empty: the route key names the route then
  http_server::Handler handler;
  http_server::Handler handler_func;
  std::vector<http_server::Middleware> middleware;
};

// RouteGroup collects routes by path and method and the middleware applied to all of them.
// Built on one thread before registration; not thread-safe.
class RouteGroup {
 public:
  // WithMiddleware appends middleware applied to every route of the group.
  RouteGroup& WithMiddleware(http_server::Middleware middleware);
  // WithHandlerFunc stores a route for the method and path with the name and function,
  // replacing an earlier one for the same path and method; nothing when fn is empty.
  RouteGroup& WithHandlerFunc(const std::string& method, const std::string& path, std::string name,
                              http_server::Handler fn);
  // Validate gives an error wrapping ErrRouteGroupValidation when the group cannot be
  // registered.
  base::Error Validate() const;

  std::map<std::string, std::map<std::string, HandlerRoute>> handler_routes;
  std::vector<http_server::Middleware> middleware;
};

// NewRouteGroup gives an empty group.
RouteGroup NewRouteGroup();

// Validate checks a group that may be absent ("nil object").
base::Error Validate(const RouteGroup* group);

}  // namespace health_router
