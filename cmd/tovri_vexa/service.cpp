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

  const dataset::Service datasetService = dataset::NewService(LoadDatasets(cfg));

  auto client = setupAMQPClient(state.ctx, state.wg, cfg);
  if (!client) SetupAMQPClientFailed(client.error());
  amqp_connection::Connection& conn = *client->connection;

  const shore::Sender shore_sender(conn, metrics::GlobalAMQPRecorder(), state.rollingStockNumber);
  const auto measurementsService = measurements::NewService(
      shore_sender, datasetService, std::move(client->measurementEnumerations));
  const auto countersService =
      counters::NewService(shore_sender, std::move(client->counterEnumerations));
  const auto eventsService = events::NewService(shore_sender);
  const auto openeventsService = openevents::NewService(shore_sender);
  const MeasurementsAdapter measurements_adapter(measurementsService);
  const CountersAdapter counters_adapter(countersService);
  const EventsAdapter events_adapter(eventsService);
  const OpenEventsAdapter openevents_adapter(openeventsService);

  auto ingest_handler = handler::New(std::string(ServiceName), measurements_adapter,
                                     counters_adapter, events_adapter, openevents_adapter);
  if (!ingest_handler) {
    logger::Fatal("Cannot initialize health http router", {{"error", ingest_handler.error()}});
  }
  auto serviceCondition = (*ingest_handler)->NewReadinessCondition("service");

  // Both ports are bound before the service says that it has started: one that cannot be is a
  // start-up failure, not a service that runs on without it.
  auto shutdownServer =
      http_server::ListenAndServe(state.wg, "", cfg.Server.Port, (*ingest_handler)->AsHandler());
  if (!shutdownServer) {
    logger::Fatal(fmt::format("unable to listen on ingest port {}", cfg.Server.Port),
                  {{"error", shutdownServer.error()}});
  }
  auto shutdownMetrics = metrics::ServeMetrics(state.wg);
  if (!shutdownMetrics) {
    int64_t port = cfg.Metrics && cfg.Metrics->Prometheus ? cfg.Metrics->Prometheus->Port : 0;
    logger::Fatal(fmt::format("unable to listen on metrics port {}", port),
                  {{"error", shutdownMetrics.error()}});
  }
  logger::Info(fmt::format("Started {}({}) on RSU {} {} - built on {}", ServiceName, Version,
                           state.trainType, state.rollingStockNumber, BuildDate));
  serviceCondition->SetConditionState(true);

  StopSignal stop;
  // Ready only once a stop request takes the orderly way down below.
  NotifyReady();
  logger::Debug("waiting for SIGINT or SIGTERM");
  int signo = stop.Wait();
  logger::Info("shutting down", {{"signal", signo}});
  NotifyStopping();

  state.cancel();
  serviceCondition->SetConditionState(false);
  (*shutdownServer)();
  (*shutdownMetrics)();
  state.wg.Wait();
  // Shutting down: an error in closing changes nothing any more.
  (void)client->connection->Close();
  chain_monitoring::Stop();
  return 0;
}

}  // namespace tovri_vexa
