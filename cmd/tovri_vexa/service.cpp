#include "cmd/tovri_vexa/service.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/tovri_vexa/open_files_limit.h"
#include "cmd/tovri_vexa/service_manager.h"
#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/stop_signal.h"
#include "cmd/tovri_vexa/version.h"
#include "components/logger/logger.h"
#include "internal/api/http/request_document.h"

namespace tovri_vexa {

namespace {

// kQuarantineQueueBytes is what the quarantine holds in memory for its writer. It is taken from
// the ingest server's body budget: a refused body moves from the request into the queue, so
// that the two together stay within the memory that the budget was sized for.
constexpr size_t kQuarantineQueueBytes = 4 * 1024 * 1024;

base::Result<std::unique_ptr<handler::Handler>> NewIngestHandler(
    const DataServices& services, metrics::HTTPRecorder& stats_recorder,
    quarantine::Keeper* keeper) {
  auto ingest_handler = handler::New(std::string(kServiceName), services.measurements_service,
                                     services.counters_service, services.events_service,
                                     services.openevents_service, stats_recorder, keeper);
  if (!ingest_handler) {
    return base::Fail(FatalError("Cannot initialize health http router", ingest_handler.error()));
  }
  return ingest_handler;
}

// Both ports are bound before the service says that it has started: one that cannot be is a
// start-up failure, not a service that runs on without it. A listener that an earlier process of
// the service left in the service manager's keeping is taken over; a port bound afresh is handed
// to it for the next process.
base::Result<http_server::ShutdownFunc> ServeIngest(
    StartupState& state, const handler::Handler& ingest_handler,
    std::shared_ptr<http_server::Heartbeat> heartbeat, bool keeping) {
  const int port = state.config.server.port;
  http_server::ServerOptions options;
  if (keeping) options.body_budget_bytes -= kQuarantineQueueBytes;
  // A large body holds, beside its bytes, what its decoding builds.
  options.handling_bytes = api_http::DecodingBytes;
  options.heartbeat = std::move(heartbeat);
  base::Result<http_server::ShutdownFunc> shutdown = base::Fail(base::Error());
  if (std::optional<int> kept = state.listeners.Take("ingest", port)) {
    shutdown = http_server::ListenAndServeOn(state.wg, *kept, ingest_handler.AsHandler(),
                                             std::move(options));
  } else {
    options.listening_socket = [](int fd) { StoredListeners::Store("ingest", fd); };
    shutdown = http_server::ListenAndServe(state.wg, "", port, ingest_handler.AsHandler(),
                                           std::move(options));
  }
  if (!shutdown) return base::Fail(ListenError("ingest", port, shutdown.error()));
  return shutdown;
}

base::Result<http_server::ShutdownFunc> ServeMetrics(
    StartupState& state, const metrics::Metrics& metrics,
    std::shared_ptr<http_server::Heartbeat> heartbeat) {
  metrics::MetricsServing serving;
  serving.heartbeat = std::move(heartbeat);
  const std::optional<int64_t> port = metrics.ConfiguredPort();
  if (port && *port > 0) {
    serving.listener_fd = state.listeners.Take("metrics", static_cast<int>(*port));
    if (!serving.listener_fd) {
      serving.listening_socket = [](int fd) { StoredListeners::Store("metrics", fd); };
    }
  }
  auto shutdown = metrics.ServeMetrics(state.wg, std::move(serving));
  if (!shutdown) return base::Fail(ListenError("metrics", port.value_or(0), shutdown.error()));
  return shutdown;
}

// kStatusEvery is how often the status line is brought up to date.
constexpr auto kStatusEvery = std::chrono::seconds(5);

// BrokerStatus tells whether the connection to the broker is up, and why not.
std::string BrokerStatus(amqp_connection::Connection& connection) {
  base::Error err = connection.IsOperational();
  return err ? fmt::format("broker not connected ({})", err.Text()) : "broker connected";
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
  auto quarantine_config = ReadQuarantineConfig(state.config);
  if (!quarantine_config) return quarantine_config.error();
  if (*quarantine_config) {
    telemetry_.metrics.InitQuarantineSeries(
        {quarantine::kCauseQueueFull, quarantine::kCauseTooLarge, quarantine::kCauseWriteFailed,
         quarantine::kCauseShutdown});
    const auto& [directory, size_limit] = **quarantine_config;
    logger::Info(
        fmt::format("keeping refused documents in {}, at most {} bytes", directory, size_limit));
    quarantine_ = std::make_unique<quarantine::Quarantine>(
        std::move(**quarantine_config), telemetry_.metrics,
        quarantine::Options{.queue_bytes = kQuarantineQueueBytes,
                            .stop_timeout = kQuarantineStopTimeout,
                            .before_write = nullptr});
  }
  auto ingest_handler = NewIngestHandler(*data_services_, documents_, quarantine_.get());
  if (!ingest_handler) return ingest_handler.error();
  ingest_handler_ = std::move(*ingest_handler);
  service_condition_ = ingest_handler_->NewReadinessCondition("service");
  auto shutdown_server =
      ServeIngest(state, *ingest_handler_, ingest_heartbeat_, quarantine_ != nullptr);
  if (!shutdown_server) return shutdown_server.error();
  shutdown_server_ = std::move(*shutdown_server);
  auto shutdown_metrics = ServeMetrics(state, telemetry_.metrics, metrics_heartbeat_);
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
  std::vector<Supervision::NamedProbe> probes = {
      {"the ingest server's network threads",
       [heartbeat = ingest_heartbeat_](auto answered) { heartbeat->Probe(std::move(answered)); }},
      {"the metrics server's network threads",
       [heartbeat = metrics_heartbeat_](auto answered) { heartbeat->Probe(std::move(answered)); }},
      {"the AMQP client thread",
       [connection = connection_](auto answered) { connection->Heartbeat(std::move(answered)); }},
  };
  supervision_ = std::make_unique<Supervision>(
      WatchdogInterval(), std::move(probes), [this] { return Status(); }, kStatusEvery);
  NotifyReady();
  logger::Debug("waiting for SIGINT or SIGTERM");
  int signo = wait_for_stop();
  logger::Info("shutting down", {{"signal", signo}});
  NotifyStopping();
  NotifyStatus("stopping: draining the ingest server, then closing the AMQP connection");
  Shutdown();
  return 0;
}

std::string Service::Status() {
  const DocumentCounts::Minute minute = documents_.LastMinute();
  return fmt::format("serving on port {}; {}; last minute: {} documents answered, {} not with 200",
                     state_.config.server.port, BrokerStatus(*connection_), minute.answered,
                     minute.failed);
}

// Shutdown takes down, in the order that Run gives, what has started.
void Service::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  supervision_.reset();
  state_.cancel();
  if (service_condition_) service_condition_->SetConditionState(false);
  if (shutdown_server_) shutdown_server_();
  if (shutdown_metrics_) shutdown_metrics_();
  state_.wg.Wait();
  // Every request has ended: what the quarantine still holds is written, or counted as dropped.
  if (quarantine_) quarantine_->Stop();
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
