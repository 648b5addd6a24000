// ReadinessCondition: a named flag that tells whether one part of the service is ready.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

namespace health_router {

// ReadinessCondition starts not ready and changes only through SetConditionState. Thread-safe:
// the state is read under the read lock and written under the write lock.
class ReadinessCondition {
 public:
  explicit ReadinessCondition(std::string name) : name_(std::move(name)) {}
  ReadinessCondition(const ReadinessCondition&) = delete;
  ReadinessCondition& operator=(const ReadinessCondition&) = delete;

  const std::string& Name() const { return name_; }
  void SetConditionState(bool state);
  bool GetConditionState() const;

 private:
  const std::string name_;
  mutable std::shared_mutex lock_;
  bool is_ready_ = false;  // guarded by lock_
};

// ReadinessConditions maps a condition name to its condition; an empty entry is no condition
// and is skipped everywhere. Written while the router is built, only read afterwards.
class ReadinessConditions : public std::map<std::string, std::shared_ptr<ReadinessCondition>> {
 public:
  // AllReady tells whether every present condition is ready (true when there are none).
  bool AllReady() const;
};

}  // namespace health_router
