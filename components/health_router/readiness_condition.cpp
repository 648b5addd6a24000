/*
 * Guards each condition's flag with a reader-writer lock, so many probes can read it at once while
 * updates stay exclusive.
 */
#include "components/health_router/readiness_condition.h"

#include <mutex>

namespace health_router {

void ReadinessCondition::SetConditionState(bool state) {
  std::unique_lock lock(lock_);
  is_ready_ = state;
}

bool ReadinessCondition::GetConditionState() const {
  std::shared_lock lock(lock_);
  return is_ready_;
}

// Conditions are locked one at a time, so the answer is no snapshot across them.
bool ReadinessConditions::AllReady() const {
  for (const auto& [name, condition] : *this) {
    if (condition && !condition->GetConditionState()) return false;
  }
  return true;
}

}  // namespace health_router
