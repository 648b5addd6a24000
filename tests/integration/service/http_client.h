// A blocking HTTP/1.1 client for the tests: one request per connection, bounded waits.
#pragma once

#include <string>

namespace service {

struct HttpResponse {
  int status = 0;  // 0 when no answer came
  std::string body;
};

// Request sends one request to 127.0.0.1:port with "Connection: close" and reads the answer
// until the server closes, waiting at most timeout_seconds for each read.
HttpResponse Request(const std::string& method, int port, const std::string& target,
                     const std::string& body = "", int timeout_seconds = 20);

}  // namespace service
