#include "components/amqp_connection/tracing/propagator.h"

#include <mutex>
#include <utility>

namespace tracing {
namespace {

std::mutex& slotMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<const TextMapPropagator>& slot() {
  static std::shared_ptr<const TextMapPropagator> propagator;  // guarded by slotMutex()
  return propagator;
}

}  // namespace

void SetTextMapPropagator(std::shared_ptr<const TextMapPropagator> propagator) {
  std::lock_guard lock(slotMutex());
  slot() = std::move(propagator);
}

std::shared_ptr<const TextMapPropagator> GetTextMapPropagator() {
  std::lock_guard lock(slotMutex());
  return slot();
}

}  // namespace tracing
