#include "components/amqp_connection/inject.h"

#include <memory>
#include <string>

#include <proton/annotation_key.hpp>
#include <proton/message_id.hpp>

#include "components/amqp_connection/tracing/propagator.h"

namespace amqp_connection {

void Inject(const base::Context& ctx, proton::message& message) {
  std::shared_ptr<const tracing::TextMapPropagator> propagator = tracing::GetTextMapPropagator();
  if (!propagator) return;
  tracing::TextMap carrier;
  propagator->Inject(ctx, carrier);
  if (carrier.empty()) return;
  auto parent = carrier.find("traceparent");
  message.correlation_id(proton::message_id(parent != carrier.end() ? parent->second : std::string()));
  for (const auto& [key, value] : carrier) {
    if (key == "traceparent") continue;
    message.message_annotations().put(proton::annotation_key(std::string("_trace_") + key),
                                      proton::value(value));
  }
}

}  // namespace amqp_connection
