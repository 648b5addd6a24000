// Mux: routes requests by method and exact path; the router beneath the health router.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "components/http_server/response_writer.h"

namespace health_router {

using http_server::Handler;
using http_server::Middleware;
using http_server::Request;
using http_server::ResponseWriter;

// kRoutePatternKey is the request value under which the mux stores the matched route pattern
// (a std::string) before it calls the route's handler.
inline constexpr std::string_view kRoutePatternKey = "routePattern";

// IsKnownMethod tells whether the method is one of the standard HTTP methods (GET, HEAD,
// POST, PUT, PATCH, DELETE, CONNECT, OPTIONS, TRACE); the mux answers any other with 405.
bool IsKnownMethod(std::string_view method);

// Mux routes a request to the handler registered for its exact path and method; a trailing
// slash makes another path. It answers unmatched requests itself: 405 with one "Allow" field
// per method of the path, 405 without "Allow" for a method it does not know, 404 otherwise.
// Routes are added before serving; ServeHTTP is then safe to call from any thread.
class Mux {
 public:
  // Method routes the method on the path to the handler, replacing an earlier one.
  void Method(std::string method, std::string path, Handler handler);
  // Handle routes every method on the path to the handler.
  void Handle(std::string path, Handler handler);

  void ServeHTTP(ResponseWriter& w, Request& r) const;

 private:
  struct route {
    std::vector<std::pair<std::string, Handler>> methods;  // in registration order
    Handler any;                                           // for every method; may be empty
  };
  std::unordered_map<std::string, route> routes_;
};

// NotFound answers 404 with the text "404 page not found" and a newline.
void NotFound(ResponseWriter& w);

}  // namespace health_router
