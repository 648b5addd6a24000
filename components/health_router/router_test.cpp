/*
 * Drives whole routers in memory: Serve sends a request through ServeHTTP into a recorder, and the
 * tests compare status, body and headers. The router tests cover the health endpoints, unmatched
 * requests, route names and middleware order, and the group test checks that a refused group
 * changes nothing. The readiness tests exercise the conditions, once with threads that read while
 * another writes. Where a table of cases is used, each case gets a fresh router, so no route or
 * condition carries over.
 */
#include "components/health_router/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "components/http_server/response_recorder.h"

namespace health_router {
namespace {

using http_server::NewRequest;
using http_server::ResponseRecorder;
using Strings = std::vector<std::string>;

ResponseRecorder Serve(const Router& router, const std::string& method, const std::string& target) {
  ResponseRecorder rec;
  auto req = NewRequest(method, target);
  router.ServeHTTP(rec, req);
  return rec;
}

TEST(RouterTest, AnswersHealthEndpointsAndUnmatchedRequests) {
  enum class Cond { kNone, kReady, kNotReady };
  struct Case {
    Cond cond;
    std::string method, target;
    int status;
    std::string body;
    Strings allow;
    std::string content_type;
  };
  const std::string not_found = "404 page not found\n";
  // Near misses are part of the table: a query does not affect the match, while a trailing slash
  // or other letter case gives 404. BREW is refused before the path is looked up, so both its
  // cases expect 405 without Allow. HEAD on /readyz expects 405, since a GET route does not answer
  // it.
  const std::vector<Case> cases = {
      {Cond::kNone, "GET", "/livez", 200, "", {}, ""},
      {Cond::kNone, "GET", "/readyz", 200, "", {}, ""},
      {Cond::kNone,
       "GET",
       "/infoz",
       200,
       R"({"service_name":"tovri_vexa","readiness_conditions":{}})",
       {},
       "application/json"},
      {Cond::kReady, "GET", "/readyz", 200, "", {}, ""},
      {Cond::kReady,
       "GET",
       "/infoz",
       200,
       R"({"service_name":"tovri_vexa","readiness_conditions":{"service":true}})",
       {},
       "application/json"},
      {Cond::kNotReady, "GET", "/readyz", 500, "", {}, ""},
      {Cond::kNotReady, "GET", "/livez", 200, "", {}, ""},
      {Cond::kNotReady,
       "GET",
       "/infoz",
       200,
       R"({"service_name":"tovri_vexa","readiness_conditions":{"service":false}})",
       {},
       "application/json"},
      {Cond::kNone,
       "GET",
       "/infoz?verbose=1",
       200,
       R"({"service_name":"tovri_vexa","readiness_conditions":{}})",
       {},
       "application/json"},
      {Cond::kNone, "POST", "/livez", 405, "", {"GET"}, ""},
      {Cond::kNone, "HEAD", "/readyz", 405, "", {"GET"}, ""},
      {Cond::kNone, "BREW", "/livez", 405, "", {}, ""},
      {Cond::kNone, "BREW", "/nowhere", 405, "", {}, ""},
      {Cond::kNone, "GET", "/livez/", 404, not_found, {}, "text/plain; charset=utf-8"},
      {Cond::kNone, "GET", "/LIVEZ", 404, not_found, {}, "text/plain; charset=utf-8"},
      {Cond::kNone, "GET", "/", 404, not_found, {}, "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto router = NewRouter("tovri_vexa");
    ASSERT_TRUE(router.has_value());
    // kNone leaves the map empty, which counts as ready: /readyz is then expected to give 200.
    if (c.cond != Cond::kNone) {
      (*router)->NewReadinessCondition("service")->SetConditionState(c.cond == Cond::kReady);
    }
    auto rec = Serve(**router, c.method, c.target);
    EXPECT_EQ(rec.Status(), c.status);
    EXPECT_EQ(rec.Body(), c.body);
    EXPECT_EQ(rec.HeaderFields().Values("Allow"), c.allow);
    EXPECT_EQ(rec.HeaderFields().Get("Content-Type"), c.content_type);
  }
}

// The configured paths cover a leading slash that stays, a missing one that is added, and an empty
// path, which becomes "/".
TEST(RouterTest, ConfiguredHealthPathsAreMadeAbsoluteAndNamedAsConfigured) {
  auto router = NewRouterWithConfig(
      "svc", {.info_path = "/info", .liveness_path = "health/live", .readiness_path = ""});
  ASSERT_TRUE(router.has_value());
  EXPECT_EQ(Serve(**router, "GET", "/info").HeaderFields().Get("Content-Type"), "application/json");
  EXPECT_EQ(Serve(**router, "GET", "/health/live").Status(), 200);
  EXPECT_EQ(Serve(**router, "GET", "/livez").Status(), 404);

  // The health routes are named by the configured texts; the names reach later middleware.
  RouteGroup group = NewRouteGroup();
  std::string seen;
  group.WithHandlerFunc("GET", "/x", "", [&](auto&, auto& r) {
    seen = *r.template ValueAs<std::string>(kRouteNameKey);
  });
  ASSERT_FALSE((*router)->RegisterGroup(group));
  Serve(**router, "GET", "/x");
  EXPECT_EQ(seen, "/x-GET");  // no name: the route key
}

// Builds a trace with one entry per layer, so one comparison covers both the order of the layers
// and the name the middleware sees.
TEST(RouterTest, GroupMiddlewareRunsInOrderAndSeesRouteName) {
  auto router = NewRouter("svc");
  ASSERT_TRUE(router.has_value());
  Strings trace;
  auto tracing = [&trace](std::string label) -> http_server::Middleware {
    return [&trace, label](http_server::Handler next) -> http_server::Handler {
      return [&trace, label, next](auto& w, auto& r) {
        // A missing name would show as "first:-", which tells it from a wrong one.
        const auto* name = r.template ValueAs<std::string>(kRouteNameKey);
        trace.push_back(label + ":" + (name ? *name : "-"));
        next(w, r);
      };
    };
  };
  RouteGroup group = NewRouteGroup();
  group.WithMiddleware(tracing("first")).WithMiddleware(tracing("second"));
  auto ingest = [&](auto& w, auto&) {
    trace.push_back("handler");
    w.WriteHeader(204);
  };
  group.WithHandlerFunc("PUT", "/v1.0/Doc", "doc", ingest);
  group.WithHandlerFunc("POST", "/v1.0/Doc", "doc", ingest);
  // Only PUT gets middleware of its own, set directly in the map as WithHandlerFunc takes none.
  group.handler_routes["/v1.0/Doc"]["PUT"].middleware.push_back(tracing("route"));
  ASSERT_FALSE((*router)->RegisterGroup(group));

  EXPECT_EQ(Serve(**router, "PUT", "/v1.0/Doc?x=1").Status(), 204);
  // NameMiddleware is the outermost layer, so even the first group middleware finds "doc".
  EXPECT_EQ(trace, (Strings{"first:doc", "second:doc", "route:doc", "handler"}));

  // The router's own answers pass no group middleware.
  trace.clear();
  auto rec = Serve(**router, "GET", "/v1.0/Doc");
  EXPECT_EQ(rec.Status(), 405);
  auto allow = rec.HeaderFields().Values("Allow");
  // Sorted so that the check does not depend on the order in which the methods were registered.
  std::sort(allow.begin(), allow.end());
  EXPECT_EQ(allow, (Strings{"POST", "PUT"}));
  EXPECT_EQ(Serve(**router, "POST", "/v1.0/Doc/").Status(), 404);
  EXPECT_TRUE(trace.empty());
}

// Takes the ways Validate can fail and checks the text, the wrapped sentinel and that /a is still
// unrouted.
TEST(RouteGroupTest, ValidationErrorsWrapTheIdentityAndRegisterNothing) {
  RouteGroup empty = NewRouteGroup();
  RouteGroup no_handler = NewRouteGroup();
  no_handler.handler_routes["/a"]["GET"] = HandlerRoute{};
  RouteGroup ignored_empty_fn = NewRouteGroup();
  // The empty function is dropped, so this group fails with "no routes supplied", not for a
  // lacking handler.
  ignored_empty_fn.WithHandlerFunc("GET", "/a", "a", nullptr);
  struct Case {
    const RouteGroup* group;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {nullptr, "route group validation error: nil object"},
           {&empty, "route group validation error: no routes supplied"},
           {&ignored_empty_fn, "route group validation error: no routes supplied"},
           {&no_handler,
            "route group validation error: no handler or handlerFunc for route[/a - GET]"},
       }) {
    auto router = NewRouter("svc");
    ASSERT_TRUE(router.has_value());
    base::Error err = (*router)->RegisterGroup(c.group);
    EXPECT_EQ(err.Text(), c.text);
    EXPECT_TRUE(base::Is(err, ErrRouteGroupValidation));
    EXPECT_EQ(Serve(**router, "GET", "/a").Status(), 404);
  }
}

// Four readers probe while a writer flips one condition. /readyz may give 200 or 500 meanwhile,
// but each /infoz body must list all three conditions with the two steady ones true.
TEST(ReadinessTest, AnswersStayConsistentWhileConditionsChange) {
  auto router = NewRouter("svc");
  ASSERT_TRUE(router.has_value());
  // Of the two "replaced" conditions entered below, the first is never made ready, so the final
  // 200 also needs the second to have taken its place.
  auto steady = (*router)->NewReadinessCondition("amqp");
  auto flapping = (*router)->NewReadinessCondition("service");
  (*router)->NewReadinessCondition("replaced");
  (*router)->NewReadinessCondition("replaced")->SetConditionState(true);
  steady->SetConditionState(true);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::jthread writer([&] {
    // The loop ends on false, as 1999 is odd, so the extra call below makes the final state ready.
    for (int i = 0; i < 2000; ++i) flapping->SetConditionState(i % 2 == 0);
    flapping->SetConditionState(true);
    stop = true;
  });
  std::vector<std::jthread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      // The body runs before stop is tested, so each reader probes at least once even if the
      // writer is already done.
      do {
        int status = Serve(**router, "GET", "/readyz").Status();
        auto info = nlohmann::json::parse(Serve(**router, "GET", "/infoz").Body());
        const auto& conds = info["readiness_conditions"];
        if ((status != 200 && status != 500) || conds.size() != 3 || conds["amqp"] != true ||
            conds["replaced"] != true || !conds["service"].is_boolean()) {
          ++bad;
        }
      } while (!stop);
    });
  }
  writer.join();
  // Destroying a jthread joins it, so bad is final when it is read below.
  readers.clear();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(Serve(**router, "GET", "/readyz").Status(), 200);
  EXPECT_TRUE((*router)->Conditions().AllReady());
}

// A null entry does not hold readiness back, whereas a new condition does until it is set.
TEST(ReadinessTest, EmptyEntriesAreSkippedAndMissingContextGivesNone) {
  ReadinessConditions conditions;
  conditions["gone"] = nullptr;
  EXPECT_TRUE(conditions.AllReady());
  conditions["x"] = std::make_shared<ReadinessCondition>("x");
  EXPECT_FALSE(conditions.AllReady());
  // This request passed no ReadinessMiddleware, so the empty fallback map is expected.
  auto req = NewRequest("GET", "/readyz");
  EXPECT_TRUE(GetReadinessConditionsFromCtx(req).empty());
}

}  // namespace
}  // namespace health_router
