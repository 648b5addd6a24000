#include "cmd/tovri_vexa/service.h"

#include <fmt/format.h>

#include <string>

#include "cmd/tovri_vexa/open_files_limit.h"
#include "cmd/tovri_vexa/service_manager.h"
#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/stop_signal.h"
#include "cmd/tovri_vexa/version.h"
#include "components/logger/logger.h"
#include "internal/api/http/request_document.h"

namespace tovri_vexa {

namespace {

// The steps below build one member each; a failure ends the process.

AMQPClient ConnectAMQPClient(StartupState& state) {
  auto client = SetupAMQPClient(state.ctx, state.wg, state.config);
  if (!client) SetupAMQPClientFailed(client.error());
  return std::move(*client);
}

std::unique_ptr<handler::Handler> NewIngestHandler(const DataServices& services,
                                                   metrics::HTTPRecorder& stats_recorder) {
  auto ingest_handler = handler::New(std::string(kServiceName), services.measurements_service,
                                     services.counters_service, services.events_service,
                                     services.openevents_service, stats_recorder);
  if (!ingest_handler) {
    logger::Fatal("Cannot initialize health http router", {{"error", ingest_handler.error()}});
  }
  return std::move(*ingest_handler);
}

// Both ports are bound before the service says that it has started: one that cannot be is a
// start-up failure, not a service that runs on without it.
http_server::ShutdownFunc ServeIngest(StartupState& state, const handler::Handler& ingest_handler) {
  const int port = state.config.server.port;
  http_server::ServerOptions options;
  // A large body holds, beside its bytes, what its decoding builds.
  options.handling_bytes = api_http::DecodingBytes;
  auto shutdown = http_server::ListenAndServe(state.wg, "", port, ingest_handler.AsHandler(),
                                              std::move(options));
  if (!shutdown) ListenFailed("ingest", port, shutdown.error());
  return std::move(*shutdown);
}

http_server::ShutdownFunc ServeMetrics(StartupState& state, const metrics::Metrics& metrics) {
  auto shutdown = metrics.ServeMetrics(state.wg);
  if (!shutdown) {
    const config::Config& cfg = state.config;
    int64_t port = cfg.metrics && cfg.metrics->prometheus ? cfg.metrics->prometheus->port : 0;
    ListenFailed("metrics", port, shutdown.error());
  }
  return std::move(*shutdown);
}

}  // namespace

Service::Service(StartupState& state)
    : state_(state),
      telemetry_(state),
      dataset_service_(dataset::NewService(LoadDatasets(state.config))),
      client_(ConnectAMQPClient(state)),
      data_services_(*client_.connection, dataset_service_, state.rolling_stock_number, client_,
                     telemetry_.metrics),
      ingest_handler_(NewIngestHandler(data_services_, telemetry_.metrics)),
      service_condition_(ingest_handler_->NewReadinessCondition("service")),
      shutdown_server_(ServeIngest(state, *ingest_handler_)),
      shutdown_metrics_(ServeMetrics(state, telemetry_.metrics)) {}

Service::~Service() { Shutdown(); }

int Service::Run() {
  logger::Info(fmt::format("Started {}({}) on RSU {} {} - built on {}", kServiceName, kVersion,
                           state_.train_type, state_.rolling_stock_number, kBuildDate));
  service_condition_->SetConditionState(true);

  StopSignal stop;
  // Ready only once a stop request takes the orderly way down below.
  NotifyReady();
  logger::Debug("waiting for SIGINT or SIGTERM");
  int signo = stop.Wait();
  logger::Info("shutting down", {{"signal", signo}});
  NotifyStopping();
  Shutdown();
  return 0;
}

void Service::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  state_.cancel();
  service_condition_->SetConditionState(false);
  shutdown_server_();
  shutdown_metrics_();
  state_.wg.Wait();
  // Shutting down: an error in closing changes nothing any more.
  (void)client_.connection->Close();
  telemetry_.chain_monitoring.Stop();
}

int RunService(StartupState& state) {
  RaiseOpenFilesLimit();
  Service service(state);
  return service.Run();
}

}  // namespace tovri_vexa
