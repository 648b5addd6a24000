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
// Its own answers and quick routes are given on the server's network thread; every other
// route runs on a handler thread (http_server::Request::OnNetworkThread).
// Routes are added before serving; ServeHTTP is then safe to call from any thread.
class Mux {
 public:
  // Cost tells whether a route's handler answers at once without blocking (kQuick) or may
  // block or take long (kMayBlock).
  enum class Cost { kMayBlock, kQuick };

  // Method routes the method on the path to the handler, replacing an earlier one.
  void Method(std::string method, std::string path, Handler handler, Cost cost = Cost::kMayBlock);
  // Handle routes every method on the path to the handler, which may block.
  void Handle(std::string path, Handler handler);

  void ServeHTTP(ResponseWriter& w, Request& r) const;

 private:
  struct MethodRoute {
    std::string method;
    Handler handler;
    Cost cost = Cost::kMayBlock;
  };
  struct Route {
    std::vector<MethodRoute> methods;  // in registration order
    Handler any;                       // for every method; may be empty
  };
  // Call stores the matched pattern and runs the handler, or asks for a handler thread first
  // when it may block.
  static void Call(const std::string& pattern, const Handler& handler, Cost cost, ResponseWriter& w,
                   Request& r);
  std::unordered_map<std::string, Route> routes_;
};

// NotFound answers 404 with the text "404 page not found" and a newline.
void NotFound(ResponseWriter& w);

}  // namespace health_router
