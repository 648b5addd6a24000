// SetupAMQPClient: the shared AMQP connection and the enumeration files of the data services.
#pragma once

#include <memory>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/base/wait_group.h"
#include "components/message_format/enumeration_files/structure.h"
#include "internal/config/config.h"

namespace tovri_vexa {

// AMQPClient is what SetupAMQPClient gives: the connection and the measurements and counters
// enumeration files in load order.
struct AMQPClient {
  std::shared_ptr<amqp_connection::Connection> connection;
  std::vector<enumeration_files::EnumerationV1> measurement_enumerations;
  std::vector<enumeration_files::EnumerationV1> counter_enumerations;
};

// LoadEnumerations is the second step of SetupAMQPClient alone: it loads the enumeration files
// and gives them without a connection. Runs on the start-up thread.
base::Result<AMQPClient> LoadEnumerations(const config::Config& config);

// SetupAMQPClient opens the connection (an unreachable broker is no error: the connection keeps
// trying in the background, counted in wg) and then loads the enumeration files. Runs on the
// start-up thread.
base::Result<AMQPClient> SetupAMQPClient(const base::Context& ctx, base::WaitGroup& wg,
                                         const config::Config& config);

}  // namespace tovri_vexa
