// W3C trace-context propagation of the span that is active on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "components/amqp_connection/tracing/propagator.h"

namespace tracing {

// SpanContext identifies a span as the W3C trace-context headers carry it. A plain value.
struct SpanContext {
  std::array<uint8_t, 16> trace_id{};
  std::array<uint8_t, 8> span_id{};
  uint8_t flags = 0;
  std::string trace_state;  // the "tracestate" value; empty when there is none

  // Valid: both identifiers are not all zero.
  bool Valid() const;
};

// ScopedSpan makes a span the active one of the calling thread for its lifetime (base::Context
// carries no values, so the active span is tracked per thread, as tracing libraries do).
// Scopes nest; each restores the previous span when it ends. Not shared between threads.
class ScopedSpan {
 public:
  explicit ScopedSpan(SpanContext span);
  ~ScopedSpan();
  ScopedSpan(const ScopedSpan&) = delete;
  ScopedSpan& operator=(const ScopedSpan&) = delete;

 private:
  std::optional<SpanContext> previous_;
};

// ActiveSpan is the span of the innermost ScopedSpan on this thread, if any.
std::optional<SpanContext> ActiveSpan();

// W3CTraceContextPropagator writes "traceparent" (version 00) and, when present,
// "tracestate" for the active valid span; nothing otherwise. Thread-safe.
class W3CTraceContextPropagator : public TextMapPropagator {
 public:
  void Inject(const base::Context& ctx, TextMap& carrier) const override;
};

}  // namespace tracing
