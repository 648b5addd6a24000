// The start-up steps that read and check the configuration and its files, open the AMQP
// connection and load the enumeration files, shared by the service assembly (Service::Start) and
// the configuration check (CheckConfiguration), so that both give the same outcome and the same
// fatal log line. A step's failure is a FatalError, which the entry logs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/tovri_vexa/startup_state.h"
#include "components/amqp_connection/client.h"
#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/chain_monitoring/spooler.h"
#include "components/message_format/enumeration_files/loader.h"
#include "components/metrics/metrics.h"
#include "internal/config/config.h"
#include "internal/config/datasets/load_datasets_files.h"
#include "internal/quarantine/config.h"

namespace tovri_vexa {

// FatalError gives a start-up failure: its text is the message of the fatal log entry and its
// one cause the entry's "error" field (FatalCause), kept testable with Is.
base::Error FatalError(std::string message, base::Error cause);

// FatalCause gives the cause of a FatalError.
base::Error FatalCause(const base::Error& fatal);

// ConfigureMetrics configures metrics with the build information of the start-up state; a
// failure is logged ("metrics config invalid") and the service runs on without metrics. A
// build-information task is counted in the state's wait group. Gives whether metrics are
// configured.
bool ConfigureMetrics(StartupState& state, metrics::Metrics& metrics);

// ConfigureChainMonitoring configures the chain-monitoring spooler (nothing is started or
// written); a failure is "failed to configure chain monitoring".
base::Error ConfigureChainMonitoring(const config::Config& cfg, chain_monitoring::Spooler& spooler);

// LoadDatasets loads and validates the datasets file of every configured pelkan model; a failure
// is "unable to load datasets configuration" or "invalid datasets configuration for pelkan model
// '<model>'".
base::Result<datasets::DatasetFiles> LoadDatasets(const config::Config& cfg);

// ReadQuarantineConfig gives the quarantine's configuration when the "quarantine" section is
// there, none when it is absent (nothing is kept); a section that cannot be used is "invalid
// quarantine configuration". A directory that cannot be made or written is no failure: the
// service serves on and counts the entries that it cannot write.
base::Result<std::optional<quarantine::Config>> ReadQuarantineConfig(const config::Config& cfg);

// ConnectAMQP opens the connection of the "amqp" section with dial (empty: the real transport);
// an unreachable broker is no error: the connection keeps trying in the background, counted in
// wg. A failure of its configuration is AMQPSetupError. Runs on the start-up thread.
base::Result<std::shared_ptr<amqp_connection::Connection>> ConnectAMQP(
    const base::Context& ctx, base::WaitGroup& wg, const config::Config& cfg,
    amqp_connection::Dialer dial);

// LoadEnumerations loads the measurements and counters enumeration files; a failure is
// AMQPSetupError, as the connection's.
base::Result<enumeration_files::LoadedEnumerations> LoadEnumerations(const config::Config& cfg);

// AMQPSetupError is the failure of opening the connection or loading the enumeration files:
// "Failed to setup AMQP connection".
base::Error AMQPSetupError(base::Error cause);

// ListenError is the failure of a server of the service that cannot listen on its port: server
// names it ("ingest", "metrics").
base::Error ListenError(std::string_view server, int64_t port, base::Error cause);

}  // namespace tovri_vexa
