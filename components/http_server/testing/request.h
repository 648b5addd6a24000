// Request: one HTTP request on a loopback connection of its own, for tests of a serving port.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "components/http_server/headers.h"
#include "components/http_server/testing/test_client.h"

namespace http_server::testing {

// OneRequest is what Request sends; Host, Content-Length and "Connection: close" come with it.
struct OneRequest {
  OneRequest(std::string verb, std::string path, std::string content = "")
      : method(std::move(verb)), target(std::move(path)), body(std::move(content)) {}

  std::string method;
  std::string target;
  std::string body;
  Headers header;  // further fields
};

// Request sends the request to 127.0.0.1:port and gives the answer. It connects again while
// the port refuses (a server still starting). The status is 0 when no complete answer came
// within the limit. Thread-safe.
RawResponse Request(int port, const OneRequest& request,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace http_server::testing
