// The operator's replay of the quarantine, tovri_vexa -replay DIR [-to URL]: run beside the
// service, it posts the documents that the service kept to the service again.
#pragma once

#include <string>

#include "components/base/error.h"
#include "internal/config/config.h"

namespace tovri_vexa {

// LocalServiceURL gives the URL of the service that runs on this computer with the
// configuration: "http://127.0.0.1:<server.port>". A configuration without a port is
// "no service URL to replay to".
base::Result<std::string> LocalServiceURL(const config::Config& cfg);

// RunReplay posts every entry of the quarantine directory to the service at base_url
// (quarantine::Replay), writing a line for each entry and the summary to standard output, until
// it is done or SIGINT or SIGTERM arrives. It gives the exit status: 0 when no entry is left (all
// of them removed, or none there), 1 when any is left; a replay that cannot start (a URL or host
// that cannot be used, a directory that cannot be listed) is "replay failed". Registers for
// SIGINT and SIGTERM. Runs on the main thread.
base::Result<int> RunReplay(const std::string& directory, const std::string& base_url);

}  // namespace tovri_vexa
