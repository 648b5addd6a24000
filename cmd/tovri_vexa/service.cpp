#include "cmd/tovri_vexa/service.h"

#include <fmt/format.h>
#include <signal.h>

#include "cmd/tovri_vexa/amqp_client.h"
#include "cmd/tovri_vexa/open_files_limit.h"
#include "cmd/tovri_vexa/service_adapters.h"
#include "cmd/tovri_vexa/service_manager.h"
#include "cmd/tovri_vexa/startup_steps.h"
#include "cmd/tovri_vexa/stop_signal.h"
#include "cmd/tovri_vexa/version.h"
#include "components/chain_monitoring/spooler.h"
#include "components/http_server/server.h"
#include "components/logger/logger.h"
#include "components/metrics/metrics.h"
#include "components/metrics/recorder.h"
#include "internal/api/handler/handler.h"
#include "internal/dataset/service.h"
#include "internal/shore/sender.h"

namespace tovri_vexa {

int RunService(StartupState& state) {
  const config::Config& cfg = state.config;
  RaiseOpenFilesLimit();
  ConfigureMetrics(state);
  ConfigureChainMonitoring(cfg);
  if (base::Error err = chain_monitoring::Start(state.ctx, &state.wg)) {
    logger::Warning("failed to start chainmonitoring", {{"error", err}});
  }

  const dataset::Service dataset_service = dataset::NewService(LoadDatasets(cfg));

  auto client = SetupAMQPClient(state.ctx, state.wg, cfg);
  if (!client) SetupAMQPClientFailed(client.error());
  amqp_connection::Connection& conn = *client->connection;

  const shore::Sender shore_sender(conn, metrics::GlobalAMQPRecorder(), state.rolling_stock_number);
  const auto measurements_service = measurements::NewService(
      shore_sender, dataset_service, std::move(client->measurement_enumerations));
  const auto counters_service =
      counters::NewService(shore_sender, std::move(client->counter_enumerations));
  const auto events_service = events::NewService(shore_sender);
  const auto openevents_service = openevents::NewService(shore_sender);
  const MeasurementsAdapter measurements_adapter(measurements_service);
  const CountersAdapter counters_adapter(counters_service);
  const EventsAdapter events_adapter(events_service);
  const OpenEventsAdapter openevents_adapter(openevents_service);

  auto ingest_handler = handler::New(std::string(kServiceName), measurements_adapter,
                                     counters_adapter, events_adapter, openevents_adapter);
  if (!ingest_handler) {
    logger::Fatal("Cannot initialize health http router", {{"error", ingest_handler.error()}});
  }
  auto service_condition = (*ingest_handler)->NewReadinessCondition("service");

  // Both ports are bound before the service says that it has started: one that cannot be is a
  // start-up failure, not a service that runs on without it.
  auto shutdown_server =
      http_server::ListenAndServe(state.wg, "", cfg.server.port, (*ingest_handler)->AsHandler());
  if (!shutdown_server) {
    logger::Fatal(fmt::format("unable to listen on ingest port {}", cfg.server.port),
                  {{"error", shutdown_server.error()}});
  }
  auto shutdown_metrics = metrics::ServeMetrics(state.wg);
  if (!shutdown_metrics) {
    int64_t port = cfg.metrics && cfg.metrics->prometheus ? cfg.metrics->prometheus->port : 0;
    logger::Fatal(fmt::format("unable to listen on metrics port {}", port),
                  {{"error", shutdown_metrics.error()}});
  }
  logger::Info(fmt::format("Started {}({}) on RSU {} {} - built on {}", kServiceName, kVersion,
                           state.train_type, state.rolling_stock_number, kBuildDate));
  service_condition->SetConditionState(true);

  StopSignal stop;
  // Ready only once a stop request takes the orderly way down below.
  NotifyReady();
  logger::Debug("waiting for SIGINT or SIGTERM");
  int signo = stop.Wait();
  logger::Info("shutting down", {{"signal", signo}});
  NotifyStopping();

  state.cancel();
  service_condition->SetConditionState(false);
  (*shutdown_server)();
  (*shutdown_metrics)();
  state.wg.Wait();
  // Shutting down: an error in closing changes nothing any more.
  (void)client->connection->Close();
  chain_monitoring::Stop();
  return 0;
}

}  // namespace tovri_vexa
