/*
 * Freezes the status and header fields at the first WriteHeader or Write; header changes made
 * afterwards stay unrecorded.
 */
#include "components/http_server/response_recorder.h"

namespace http_server {

void ResponseRecorder::WriteHeader(int status_code) {
  if (wrote_) return;
  wrote_ = true;
  status_ = status_code;
  sent_header_ = header_;
}

void ResponseRecorder::Write(std::string_view data) {
  if (!wrote_) WriteHeader(200);
  body_.append(data);
}

}  // namespace http_server
