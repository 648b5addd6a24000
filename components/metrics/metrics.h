// The metrics component: configuration, recording of AMQP sends and HTTP requests, and the
// Prometheus endpoint.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "components/base/context.h"
#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/http_server/response_writer.h"
#include "components/http_server/server.h"
#include "components/metrics/build_info.h"
#include "components/metrics/config.h"
#include "components/metrics/prefix.h"

namespace metrics {

// AMQPMessageType names the kind of message sent: "measurements", "counters", "events",
// "openevents".
using AMQPMessageType = std::string_view;

// Configure sets up the process-wide instance with the back ends that config enables. It fails
// with "config cannot be nil", "no metrics types enabled" or "port cannot be zero when
// prometheus is enabled", and the instance then records nothing. build_info may be absent; when
// present and enabled, "build_info" is set once after 60 seconds by a task counted in wg that
// ends early with ctx. Call once, at start-up, before anything is recorded.
base::Error Configure(const base::Context& ctx, base::WaitGroup& wg, const Config* config,
                      const BuildInfoConfig* build_info);

// ServeMetrics serves "/metrics" on the configured port when Prometheus is enabled, with a
// server counted in wg, and gives its shutdown function, or the error when the port cannot be
// listened on; otherwise a function that does nothing.
base::Result<http_server::ShutdownFunc> ServeMetrics(base::WaitGroup& wg);

// RecordAMQPMetrics records one attempt to send an AMQP message: label is the outcome
// ("sent_ok", "sent_nok"), direction "tx", start the moment the caller began to handle the
// message. Nothing while the instance is not configured. Thread-safe.
void RecordAMQPMetrics(Prefix prefix, std::string_view address, AMQPMessageType message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::steady_clock::time_point start);
void RecordAMQPMetrics(Prefix prefix, std::string_view address, AMQPMessageType message_type,
                       std::string_view label, std::string_view direction,
                       std::chrono::system_clock::time_point start);

// RecordStatsMiddleware gives middleware that records every request it passes: the request
// URL as it arrived (path and query) is looked up in known_endpoints for the path name
// ("unknown" when absent) and in kEndpointSources for the source (default_source when absent);
// the status is the one the handler wrote, 200 when it wrote none. The maps are copied.
http_server::Middleware RecordStatsMiddleware(std::map<std::string, std::string> known_endpoints,
                                              std::map<std::string, std::string> endpoint_sources,
                                              std::string default_source);

// ResetForTesting returns the instance to the unconfigured state and replaces the registry by
// an empty one. Tasks started by Configure must have ended. For tests only.
void ResetForTesting();

}  // namespace metrics
