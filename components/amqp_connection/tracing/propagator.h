// Process-wide text-map propagator slot that copies a caller's trace context into carriers.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "components/base/context.h"

namespace tracing {

// TextMap is the carrier a propagator writes into: entry names to values.
using TextMap = std::map<std::string, std::string>;

// TextMapPropagator writes the trace context that belongs to a context into a carrier.
// Implementations are thread-safe.
class TextMapPropagator {
 public:
  virtual ~TextMapPropagator() = default;
  virtual void Inject(const base::Context& ctx, TextMap& carrier) const = 0;
};

// SetTextMapPropagator installs the process-wide propagator; null removes it. The service
// installs none. Thread-safe.
void SetTextMapPropagator(std::shared_ptr<const TextMapPropagator> propagator);
// GetTextMapPropagator is the installed propagator, or null. Thread-safe.
std::shared_ptr<const TextMapPropagator> GetTextMapPropagator();

}  // namespace tracing
