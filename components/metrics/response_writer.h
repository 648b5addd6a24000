// StatusRecordingWriter: the response writer through which the statistics middleware sees the
// status.
#pragma once

#include <string_view>

#include "components/http_server/response_writer.h"

namespace metrics {

// StatusRecordingWriter passes everything to the wrapped writer and remembers the status code given
// to WriteHeader, 200 until then. Used by one request's thread.
class StatusRecordingWriter : public http_server::ResponseWriter {
 public:
  explicit StatusRecordingWriter(http_server::ResponseWriter& w) : w_(w) {}

  http_server::Headers& Header() override { return w_.Header(); }
  void WriteHeader(int code) override {
    status_code = code;
    w_.WriteHeader(code);
  }
  void Write(std::string_view data) override { w_.Write(data); }

  int status_code = 200;

 private:
  http_server::ResponseWriter& w_;
};

}  // namespace metrics
