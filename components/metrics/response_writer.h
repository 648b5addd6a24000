// responseWriter: the response writer through which the statistics middleware sees the status.
#pragma once

#include <string_view>

#include "components/http_server/response_writer.h"

namespace metrics {

// responseWriter passes everything to the wrapped writer and remembers the status code given
// to WriteHeader, 200 until then. Used by one request's thread.
class responseWriter : public http_server::ResponseWriter {
 public:
  explicit responseWriter(http_server::ResponseWriter& w) : w_(w) {}

  http_server::Headers& Header() override { return w_.Header(); }
  void WriteHeader(int status_code) override {
    statusCode = status_code;
    w_.WriteHeader(status_code);
  }
  void Write(std::string_view data) override { w_.Write(data); }

  int statusCode = 200;

 private:
  http_server::ResponseWriter& w_;
};

}  // namespace metrics
