#include "cmd/tovri_vexa/service.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "cmd/tovri_vexa/open_files_limit.h"
#include "cmd/tovri_vexa/service_manager.h"
#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/stop_signal.h"
#include "cmd/tovri_vexa/version.h"
#include "components/logger/logger.h"
#include "internal/api/http/request_document.h"

namespace tovri_vexa {

namespace {

base::Result<std::unique_ptr<handler::Handler>> NewIngestHandler(
    const DataServices& services, metrics::HTTPRecorder& stats_recorder) {
  auto ingest_handler = handler::New(std::string(kServiceName), services.measurements_service,
                                     services.counters_service, services.events_service,
                                     services.openevents_service, stats_recorder);
  if (!ingest_handler) {
    return base::Fail(FatalError("Cannot initialize health http router", ingest_handler.error()));
  }
  return ingest_handler;
}

// Both ports are bound before the service says that it has started: one that cannot be is a
// start-up failure, not a service that runs on without it.
base::Result<http_server::ShutdownFunc> ServeIngest(StartupState& state,
                                                    const handler::Handler& ingest_handler) {
  const int port = state.config.server.port;
  http_server::ServerOptions options;
  // A large body holds, beside its bytes, what its decoding builds.
  options.handling_bytes = api_http::DecodingBytes;
  // The listener that an earlier process of the service left in the service manager's keeping
  // is taken over; a port bound afresh is handed to it for the next process.
  if (std::optional<int> kept = state.listeners.Take("ingest", port)) {
    auto shutdown = http_server::ListenAndServeOn(state.wg, *kept, ingest_handler.AsHandler(),
                                                  std::move(options));
    if (!shutdown) return base::Fail(ListenError("ingest", port, shutdown.error()));
    return shutdown;
  }
  options.listening_socket = [](int fd) { StoredListeners::Store("ingest", fd); };
  auto shutdown = http_server::ListenAndServe(state.wg, "", port, ingest_handler.AsHandler(),
                                              std::move(options));
  if (!shutdown) return base::Fail(ListenError("ingest", port, shutdown.error()));
  return shutdown;
}

base::Result<http_server::ShutdownFunc> ServeMetrics(StartupState& state,
                                                     const metrics::Metrics& metrics) {
  auto shutdown = metrics.ServeMetrics(state.wg);
  if (!shutdown) {
    const config::Config& cfg = state.config;
    int64_t port = cfg.metrics && cfg.metrics->prometheus ? cfg.metrics->prometheus->port : 0;
    return base::Fail(ListenError("metrics", port, shutdown.error()));
  }
  return shutdown;
}

}  // namespace

base::Result<std::unique_ptr<Service>> Service::Start(StartupState& state,
                                                      amqp_connection::Dialer dial) {
  std::unique_ptr<Service> service(new Service(state));
  if (base::Error err = service->StartSteps(std::move(dial))) {
    service->Shutdown();
    return base::Fail(err);
  }
  return service;
}

// StartSteps starts the members in declaration order; at a failure the members after the one
// that failed stay empty.
base::Error Service::StartSteps(amqp_connection::Dialer dial) {
  StartupState& state = state_;
  if (base::Error err = telemetry_.Start(state)) return err;
  auto files = LoadDatasets(state.config);
  if (!files) return files.error();
  dataset_service_.emplace(dataset::NewService(*files));
  auto connection = ConnectAMQP(state.ctx, state.wg, state.config, std::move(dial));
  if (!connection) return connection.error();
  connection_ = std::move(*connection);
  auto enumerations = LoadEnumerations(state.config);
  if (!enumerations) return enumerations.error();
  data_services_ = std::make_unique<const DataServices>(
      *connection_, *dataset_service_, state.rolling_stock_number, std::move(*enumerations),
      telemetry_.metrics);
  auto ingest_handler = NewIngestHandler(*data_services_, telemetry_.metrics);
  if (!ingest_handler) return ingest_handler.error();
  ingest_handler_ = std::move(*ingest_handler);
  service_condition_ = ingest_handler_->NewReadinessCondition("service");
  auto shutdown_server = ServeIngest(state, *ingest_handler_);
  if (!shutdown_server) return shutdown_server.error();
  shutdown_server_ = std::move(*shutdown_server);
  auto shutdown_metrics = ServeMetrics(state, telemetry_.metrics);
  if (!shutdown_metrics) return shutdown_metrics.error();
  shutdown_metrics_ = std::move(*shutdown_metrics);
  // A kept listener that no server took (its server is off now) must not hold its port.
  state.listeners = StoredListeners();
  return {};
}

Service::~Service() { Shutdown(); }

int Service::Run(const StopWait& wait_for_stop) {
  logger::Info(fmt::format("Started {}({}) on RSU {} {} - built on {}", kServiceName, kVersion,
                           state_.train_type, state_.rolling_stock_number, kBuildDate));
  service_condition_->SetConditionState(true);
  NotifyReady();
  logger::Debug("waiting for SIGINT or SIGTERM");
  int signo = wait_for_stop();
  logger::Info("shutting down", {{"signal", signo}});
  NotifyStopping();
  Shutdown();
  return 0;
}

// Shutdown takes down, in the order that Run gives, what has started.
void Service::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  state_.cancel();
  if (service_condition_) service_condition_->SetConditionState(false);
  if (shutdown_server_) shutdown_server_();
  if (shutdown_metrics_) shutdown_metrics_();
  state_.wg.Wait();
  // Shutting down: an error in closing changes nothing any more.
  if (connection_) (void)connection_->Close();
  telemetry_.chain_monitoring.Stop();
}

base::Result<int> RunService(StartupState& state) {
  RaiseOpenFilesLimit();
  state.listeners = StoredListeners::FromServiceManager();
  auto service = Service::Start(state);
  if (!service) return base::Fail(service.error());
  // Registered before the service is ready, so that a stop request takes the orderly way down.
  StopSignal stop;
  return (*service)->Run([&stop] { return stop.Wait(); });
}

}  // namespace tovri_vexa
