/*
 * Looks up a request's exact path, then scans that path's methods, with the any-method handler as
 * fallback. Requests that match nothing are answered right here; a match goes through Call, which
 * decides by cost and current thread whether the handler runs now. The table is read without a
 * lock, so routes must be in place before serving.
 */
#include "components/health_router/mux.h"

#include <algorithm>
#include <array>

namespace health_router {

namespace {

constexpr std::array<std::string_view, 9> kKnownMethods = {
    "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "CONNECT", "OPTIONS", "TRACE"};

}  // namespace

bool IsKnownMethod(std::string_view method) {
  return std::find(kKnownMethods.begin(), kKnownMethods.end(), method) != kKnownMethods.end();
}

void Mux::Method(std::string method, std::string path, Handler handler, Cost cost) {
  auto& methods = routes_[std::move(path)].methods;
  auto it = std::find_if(methods.begin(), methods.end(),
                         [&](const auto& m) { return m.method == method; });
  if (it != methods.end()) {
    it->handler = std::move(handler);
    it->cost = cost;
    return;
  }
  methods.push_back({std::move(method), std::move(handler), cost});
}

void Mux::Handle(std::string path, Handler handler) {
  routes_[std::move(path)].any = std::move(handler);
}

void NotFound(ResponseWriter& w) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(404);
  w.Write("404 page not found\n");
}

void Mux::ServeHTTP(ResponseWriter& w, Request& r) const {
  // Checked before the path, so BREW on an unregistered path gives 405 rather than 404.
  if (!IsKnownMethod(r.method)) {
    w.WriteHeader(405);
    return;
  }
  auto it = routes_.find(r.path);
  if (it == routes_.end()) {
    NotFound(w);
    return;
  }
  const Route& rt = it->second;
  // A handler for the exact method wins over the any-method one; HEAD does not fall back to GET.
  for (const auto& m : rt.methods) {
    if (m.method == r.method) {
      Call(it->first, m.handler, m.cost, w, r);
      return;
    }
  }
  if (rt.any) {
    Call(it->first, rt.any, Cost::kMayBlock, w, r);
    return;
  }
  for (const auto& m : rt.methods) w.Header().Add("Allow", m.method);
  w.WriteHeader(405);
}

void Mux::Call(const std::string& pattern, const Handler& handler, Cost cost, ResponseWriter& w,
               Request& r) {
  // The handler is not run on this pass, since it could hold up the network thread.
  if (cost == Cost::kMayBlock && r.OnNetworkThread()) {
    r.ContinueOnHandlerThread();
    return;
  }
  // The router's NameMiddleware builds its route key from this value, so it must be set before the
  // handler runs.
  r.SetValue(std::string(kRoutePatternKey), pattern);
  handler(w, r);
}

}  // namespace health_router
