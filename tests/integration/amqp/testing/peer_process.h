// PeerProcess: runs the controllable AMQP peer (amqp_peer.py) for the transport's tests.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"

namespace amqp {

// PeerProcess starts the peer with the given options, reads its events (one JSON object a line
// of its standard output) and sends it commands. Every wait is bounded. Thread-safe.
class PeerProcess {
 public:
  explicit PeerProcess(std::vector<std::string> args = {});
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Port is the peer's listening port on 127.0.0.1; 0 when it failed to start.
  int Port() const { return port_; }
  // Command sends one command line and waits until the peer has carried it out.
  bool Command(const std::string& line);
  // WaitFor takes the oldest unread event of the kind, waiting for it up to the timeout.
  std::optional<nlohmann::json> WaitFor(
      const std::string& kind, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Count is the number of unread events of the kind.
  size_t Count(const std::string& kind);

 private:
  // Take takes the oldest unread event of the kind that satisfies match, waiting for it up to
  // the timeout.
  std::optional<nlohmann::json> Take(const std::string& kind,
                                     const std::function<bool(const nlohmann::json&)>& match,
                                     std::chrono::milliseconds timeout);

  base::testing::ChildProcess process_;
  int port_ = 0;
  std::mutex mu_;
  std::set<size_t> taken_;  // guarded by mu_; the output lines of the events read
};

}  // namespace amqp
