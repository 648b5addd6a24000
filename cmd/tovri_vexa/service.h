// Service: the running service, its components started in start-up order and taken down in
// reverse; RunService: the start-up assembly, serving and the orderly shutdown.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cmd/tovri_vexa/data_services.h"
#include "cmd/tovri_vexa/document_counts.h"
#include "cmd/tovri_vexa/startup_state.h"
#include "cmd/tovri_vexa/supervision.h"
#include "cmd/tovri_vexa/telemetry.h"
#include "components/amqp_connection/client.h"
#include "components/amqp_connection/connection.h"
#include "components/base/error.h"
#include "components/health_router/readiness_condition.h"
#include "components/http_server/heartbeat.h"
#include "components/http_server/server.h"
#include "internal/api/handler/handler.h"
#include "internal/dataset/service.h"
#include "internal/quarantine/quarantine.h"

namespace tovri_vexa {

// kQuarantineStopTimeout bounds how long the shutdown goes on writing the refused documents that
// the quarantine holds; the rest are counted as dropped ("shutdown").
inline constexpr std::chrono::seconds kQuarantineStopTimeout{2};

// Service owns every component of the running service. Its members are declared, and so
// started, in start-up order, each from those before it, and end in reverse order. The start-up
// state (its context, its wait group of every background task) must outlive it. Made and run on
// the main thread.
class Service {
 public:
  // StopWait waits for a request to stop and gives the number of the signal that asked.
  using StopWait = std::function<int()>;

  // Start builds the service from the state: telemetry, the conversion data of the datasets
  // files, the AMQP connection over dial (empty: the real transport), the enumeration files, the
  // data services, the quarantine when it is configured, the ingest handler, then the ingest and
  // metrics servers. Once it has given
  // the service, both ports are bound and requests are answered. A step's failure is given as
  // its FatalError once what had started is taken down as Run takes the service down.
  static base::Result<std::unique_ptr<Service>> Start(StartupState& state,
                                                      amqp_connection::Dialer dial = {});
  // ~Service takes the service down as Run does, when Run did not.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Run logs the start, marks the service ready (starting the watchdog's notices and the status
  // line), waits with wait_for_stop and then shuts down in order: end the notices, cancel the
  // context, not ready, shut the ingest server down (draining requests), shut the metrics
  // server down, wait for every background task, write what the quarantine holds (at most
  // kQuarantineStopTimeout), close the AMQP connection, stop chain monitoring. Gives the exit
  // status.
  int Run(const StopWait& wait_for_stop);

 private:
  explicit Service(StartupState& state) : state_(state) {}
  base::Error StartSteps(amqp_connection::Dialer dial);
  void Shutdown();

  // Status is the status line: serving, the broker, the documents of the last minute.
  std::string Status();

  StartupState& state_;
  Telemetry telemetry_;
  // documents_ passes the ingest requests on to the metrics and counts them for the status line.
  DocumentCounts documents_{telemetry_.metrics};
  std::optional<const dataset::Service> dataset_service_;
  std::shared_ptr<amqp_connection::Connection> connection_;
  std::unique_ptr<const DataServices> data_services_;
  // quarantine_ keeps the documents that the ingest handler refuses; none when not configured.
  std::unique_ptr<quarantine::Quarantine> quarantine_;
  std::unique_ptr<handler::Handler> ingest_handler_;
  std::shared_ptr<health_router::ReadinessCondition> service_condition_;
  // The heartbeats of the two servers' network threads, for the watchdog.
  const std::shared_ptr<http_server::Heartbeat> ingest_heartbeat_ =
      std::make_shared<http_server::Heartbeat>();
  const std::shared_ptr<http_server::Heartbeat> metrics_heartbeat_ =
      std::make_shared<http_server::Heartbeat>();
  http_server::ShutdownFunc shutdown_server_;
  http_server::ShutdownFunc shutdown_metrics_;
  bool shut_down_ = false;
  // supervision_ tells the service manager, while the service serves, that it is alive and how
  // it is; its thread reads the members above, so it is declared last.
  std::unique_ptr<Supervision> supervision_;
};

// RunService raises the open-files limit, starts the service from the start-up state, runs it
// until SIGINT or SIGTERM and gives its exit status, or the failure of its start. Runs on the
// main thread.
base::Result<int> RunService(StartupState& state);

}  // namespace tovri_vexa
