// The four ingest request documents: each input is the body of a request to every ingest
// endpoint, which decodes and validates it, derives what its service gets and answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/http_server/request.h"
#include "components/http_server/response_recorder.h"
#include "fuzz/fuzz_support.h"
#include "internal/api/http/endpoints.h"
#include "internal/api/http/testing/fake_services.h"

namespace {

api_http::FakeServices* services = nullptr;

void Post(const http_server::Handler& handler, std::string body) {
  http_server::Request request = http_server::NewRequest("POST", "/", std::move(body));
  http_server::ResponseRecorder answer;
  handler(answer, request);
  const int status = answer.Status();
  if (status != 200 && status != 204) std::abort();  // the fake services never fail
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  services = new api_http::FakeServices;
  services->datasets = {{"PELKAN_A", "TRAIN_STATUS"}, {"PELKAN_A", "HVAC_STATUS"}};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const http_server::Handler kHandlers[] = {
      api_http::MeasurementsEndpoint(*services),
      api_http::CountersEndpoint(*services),
      api_http::EventsEndpoint(*services),
      api_http::OpenEventsEndpoint(*services),
  };
  const std::string body(fuzz::Input(data, size));
  for (const auto& handler : kHandlers) Post(handler, body);
  return 0;
}
