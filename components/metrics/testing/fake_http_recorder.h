// FakeHTTPRecorder: an HTTPRecorder that keeps what it was asked to record.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "components/metrics/http_recorder.h"

namespace metrics::testing {

// RecordedRequest is one call of RecordHTTPRequest.
struct RecordedRequest {
  std::string path;
  std::string method;
  std::string source;
  std::string status;

  bool operator==(const RecordedRequest&) const = default;
};

// FakeHTTPRecorder records every request under a lock; thread-safe.
class FakeHTTPRecorder : public HTTPRecorder {
 public:
  void RecordHTTPRequest(std::string_view path, std::string_view method, std::string_view source,
                         std::string_view status,
                         std::chrono::steady_clock::time_point /*start*/) override {
    std::lock_guard lock(lock_);
    requests_.push_back(
        {std::string(path), std::string(method), std::string(source), std::string(status)});
  }

  // Requests gives a copy of the requests recorded so far, in order.
  std::vector<RecordedRequest> Requests() const {
    std::lock_guard lock(lock_);
    return requests_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<RecordedRequest> requests_;  // guarded by lock_
};

}  // namespace metrics::testing
