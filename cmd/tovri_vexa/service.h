// Service: the running service, its components built in start-up order and taken down in
// reverse; RunService: the start-up assembly, serving and the orderly shutdown.
#pragma once

#include <memory>

#include "cmd/tovri_vexa/amqp_client.h"
#include "cmd/tovri_vexa/data_services.h"
#include "cmd/tovri_vexa/startup_state.h"
#include "cmd/tovri_vexa/telemetry.h"
#include "components/health_router/readiness_condition.h"
#include "components/http_server/server.h"
#include "internal/api/handler/handler.h"
#include "internal/dataset/service.h"

namespace tovri_vexa {

// Service owns every component of the running service. Its members are declared, and so built,
// in start-up order, each from those before it; fatal start-up failures end the process while
// it is built. Once built, both ports are bound and requests are answered. Run marks it ready,
// waits for a stop signal and takes it down in order; the members then end in reverse order.
// The start-up state (its context, its wait group of every background task) must outlive it.
// Made and run on the main thread.
class Service {
 public:
  explicit Service(StartupState& state);
  // ~Service takes the service down as Run does, when Run did not.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Run logs the start, marks the service ready, waits for SIGINT or SIGTERM and then shuts down
  // in order: cancel the context, not ready, shut the ingest server down (draining requests),
  // shut the metrics server down, wait for every background task, close the AMQP connection,
  // stop chain monitoring. Gives the exit status.
  int Run();

 private:
  void Shutdown();

  StartupState& state_;
  Telemetry telemetry_;
  const dataset::Service dataset_service_;
  AMQPClient client_;
  const DataServices data_services_;
  const std::unique_ptr<handler::Handler> ingest_handler_;
  const std::shared_ptr<health_router::ReadinessCondition> service_condition_;
  const http_server::ShutdownFunc shutdown_server_;
  const http_server::ShutdownFunc shutdown_metrics_;
  bool shut_down_ = false;
};

// RunService raises the open-files limit, builds the service from the start-up state, runs it
// and gives its exit status. Runs on the main thread.
int RunService(StartupState& state);

}  // namespace tovri_vexa
