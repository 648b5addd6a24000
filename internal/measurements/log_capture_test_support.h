// LogCapture: collects the entries of the process-wide logger while a test runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/logger/logger.h"

namespace measurements {

class LogCapture {
 public:
  LogCapture() : output_(std::make_shared<Collector>()) {
    logger::SetLevel(logger::Level::kTrace);
    logger::SetOutputs({output_});
  }
  ~LogCapture() { logger::ResetDefaults(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines gives "level: message" of every entry so far, in order.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(output_->mu);
    return output_->lines;
  }

 private:
  struct Collector : logger::Output {
    void Write(const logger::Entry& entry) override {
      std::lock_guard lock(mu);
      lines.push_back(std::string(logger::LevelName(entry.level)) + ": " + entry.message);
    }
    mutable std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Collector> output_;
};

}  // namespace measurements
