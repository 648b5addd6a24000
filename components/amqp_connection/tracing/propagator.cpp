/*
 * Keeps one propagator for the process in a function-local static, which setter and getter reach
 * under the same mutex.
 */
#include "components/amqp_connection/tracing/propagator.h"

#include <mutex>
#include <utility>

namespace tracing {
namespace {

std::mutex& SlotMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<const TextMapPropagator>& Slot() {
  static std::shared_ptr<const TextMapPropagator> propagator;  // guarded by SlotMutex()
  return propagator;
}

}  // namespace

void SetTextMapPropagator(std::shared_ptr<const TextMapPropagator> propagator) {
  std::lock_guard lock(SlotMutex());
  Slot() = std::move(propagator);
}

std::shared_ptr<const TextMapPropagator> GetTextMapPropagator() {
  std::lock_guard lock(SlotMutex());
  // The copy is made under the lock and keeps the propagator alive even if another thread replaces
  // it.
  return Slot();
}

}  // namespace tracing
