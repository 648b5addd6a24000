// PeerProcess: runs the controllable AMQP peer (amqp_peer.py) for the transport's tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace amqp {

// PeerProcess starts the peer with the given options, reads its events and sends it
// commands. Every wait is bounded. Thread-safe.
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
  void ReadEvents();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<nlohmann::json> events_;  // guarded by mu_
  bool ended_ = false;                 // guarded by mu_
  std::jthread reader_;
};

}  // namespace amqp
