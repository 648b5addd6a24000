/*
 * Carries the caller's trace context into an outgoing message by letting the propagator fill a
 * text map and then spreading its entries over the message. Each early return comes before the
 * first write, so a message is left untouched when there is nothing to add.
 */
#include "components/amqp_connection/inject.h"

#include <memory>
#include <proton/annotation_key.hpp>
#include <proton/message_id.hpp>
#include <string>

#include "components/amqp_connection/tracing/propagator.h"

namespace amqp_connection {
namespace {

// HasProperties tells whether the message carries a properties section: the client writes one
// when any of its fields is set.
bool HasProperties(const proton::message& m) {
  // Header fields such as ttl, priority and durable are not tested, as AMQP keeps them in another
  // section.
  return !m.id().empty() || !m.user().empty() || !m.to().empty() || !m.subject().empty() ||
         !m.reply_to().empty() || !m.correlation_id().empty() || !m.content_type().empty() ||
         !m.content_encoding().empty() || m.expiry_time().milliseconds() != 0 ||
         m.creation_time().milliseconds() != 0 || !m.group_id().empty() ||
         m.group_sequence() != 0 || !m.reply_to_group_id().empty();
}

}  // namespace

void Inject(const base::Context& ctx, proton::message& message) {
  if (!HasProperties(message)) return;
  std::shared_ptr<const tracing::TextMapPropagator> propagator = tracing::GetTextMapPropagator();
  if (!propagator) return;
  tracing::TextMap carrier;
  propagator->Inject(ctx, carrier);
  if (carrier.empty()) return;
  auto parent = carrier.find("traceparent");
  // Replaces a correlation-id the message already had; without a traceparent entry it becomes an
  // empty string.
  message.correlation_id(
      proton::message_id(parent != carrier.end() ? parent->second : std::string()));
  for (const auto& [key, value] : carrier) {
    if (key == "traceparent") continue;
    message.message_annotations().put(proton::annotation_key(std::string("_trace_") + key),
                                      proton::value(value));
  }
}

}  // namespace amqp_connection
