/*
 * Tracks the active span in a thread-local that ScopedSpan swaps in and restores, and that Inject
 * reads to write the headers.
 */
#include "components/amqp_connection/tracing/trace_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tracing {
namespace {

thread_local std::optional<SpanContext> active_span;

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  std::string out;
  out.reserve(2 * N);
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

template <size_t N>
bool AllZero(const std::array<uint8_t, N>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

bool SpanContext::Valid() const { return !AllZero(trace_id) && !AllZero(span_id); }

// Saves the outer span before the body overwrites it; scopes must therefore end in reverse order
// on the same thread.
ScopedSpan::ScopedSpan(SpanContext span) : previous_(std::move(active_span)) {
  active_span = std::move(span);
}

ScopedSpan::~ScopedSpan() { active_span = std::move(previous_); }

std::optional<SpanContext> ActiveSpan() { return active_span; }

void W3CTraceContextPropagator::Inject(const base::Context& /*ctx*/, TextMap& carrier) const {
  std::optional<SpanContext> span = ActiveSpan();
  // Without a valid span the carrier is left as it was.
  if (!span || !span->Valid()) return;
  // Bytes become two lowercase digits each, so 10 gives "0a", and the identifiers take 32 and 16
  // characters.
  carrier["traceparent"] =
      fmt::format("00-{}-{}-{:02x}", Hex(span->trace_id), Hex(span->span_id), span->flags);
  if (!span->trace_state.empty()) carrier["tracestate"] = span->trace_state;
}

}  // namespace tracing
