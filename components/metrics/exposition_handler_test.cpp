/*
 * Checks the exposition handler against a small registry of its own, and the Accept-Encoding
 * parsing against a table. The handler test asks for the same registry twice, first plain and then
 * gzipped, and uses the plain body as the expected content of the second answer.
 */
#include "components/metrics/exposition_handler.h"

#include <gtest/gtest.h>
#include <prometheus/counter.h>

#include <string>

#include "components/http_server/request.h"
#include "components/http_server/response_recorder.h"
#include "components/metrics/testing/gunzip.h"

namespace metrics {
namespace {

using metrics::testing::Gunzip;

TEST(ExpositionHandlerTest, TextFormatPlainAndGzip) {
  auto registry = std::make_shared<prometheus::Registry>();
  // b_total is registered before a_total, so the order check below can pass only if the handler
  // sorts the families.
  prometheus::BuildCounter()
      .Name("b_total")
      .Help("B.")
      .Register(*registry)
      .Add({{"x", "1"}})
      .Increment();
  prometheus::BuildCounter().Name("a_total").Help("A.").Register(*registry).Add({}).Increment(2);
  // This family gets no series, so neither its name nor its help text may show.
  prometheus::BuildCounter().Name("empty_total").Help("Nothing.").Register(*registry);
  auto handler = ExpositionHandler(registry);

  http_server::ResponseRecorder plain;
  // The handler does not look at the method, so a POST is answered like a GET.
  auto r = http_server::NewRequest("POST", "/metrics");
  handler(plain, r);
  EXPECT_EQ(plain.Status(), 200);
  EXPECT_EQ(plain.HeaderFields().Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_FALSE(plain.HeaderFields().Has("Content-Encoding"));
  const std::string& body = plain.Body();
  EXPECT_EQ(body.find("empty_total"), std::string::npos) << "families without series are left out";
  auto a = body.find("# HELP a_total A.\n# TYPE a_total counter\na_total 2");
  auto b = body.find("b_total{x=\"1\"} 1");
  ASSERT_NE(a, std::string::npos) << body;
  ASSERT_NE(b, std::string::npos) << body;
  EXPECT_LT(a, b) << "families come in name order";

  http_server::ResponseRecorder zipped;
  auto rz = http_server::NewRequest("GET", "/metrics");
  rz.header.Add("Accept-Encoding", "deflate, gzip;q=1.0, *;q=0.5");
  handler(zipped, rz);
  EXPECT_EQ(zipped.HeaderFields().Get("Content-Encoding"), "gzip");
  // Nothing is counted between the two requests, so the unpacked body must equal the plain one
  // byte for byte.
  EXPECT_EQ(Gunzip(zipped.Body()), body);
}

TEST(ExpositionHandlerTest, GzipAccepted) {
  struct Case {
    const char* header;
    bool accepted;
  };
  // "x-gzip" and "gzipped" contain the word without being the gzip coding, which a plain substring
  // search would get wrong.
  const Case cases[] = {
      {"gzip", true},     {"deflate, gzip", true}, {" gzip;q=0.8", true}, {"", false},
      {"deflate", false}, {"x-gzip", false},       {"gzipped", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GzipAccepted(c.header), c.accepted) << c.header;
}

}  // namespace
}  // namespace metrics
