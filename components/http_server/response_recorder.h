// ResponseRecorder: a ResponseWriter that keeps the answer in memory.
#pragma once

#include <string>
#include <string_view>

#include "components/http_server/response_writer.h"

namespace http_server {

// ResponseRecorder records status, header fields and body. The server uses it to collect a
// handler's answer; tests use it to call handlers without a socket. Not thread-safe.
class ResponseRecorder : public ResponseWriter {
 public:
  Headers& Header() override { return header_; }
  void WriteHeader(int status_code) override;
  void Write(std::string_view data) override;

  // Status is the written status, 200 when none was written.
  int Status() const { return status_ == 0 ? 200 : status_; }
  bool WroteHeader() const { return status_ != 0; }
  // Headers gives the header fields as they were when the status was written.
  const Headers& HeaderFields() const { return wrote_ ? sent_header_ : header_; }
  const std::string& Body() const { return body_; }

 private:
  Headers header_;
  Headers sent_header_;  // snapshot taken at the first WriteHeader or Write
  bool wrote_ = false;
  int status_ = 0;
  std::string body_;
};

}  // namespace http_server
