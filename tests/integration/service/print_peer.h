// PrintPeer: the AMQP peer in its print mode, listening on a chosen port, with each received
// message read back as the block of lines the peer prints for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"

namespace service {

class PrintPeer {
 public:
  // The peer listens on 127.0.0.1:port; Listening tells whether it came up. With relay, the
  // service's connections pass through a relay that the command "silent" freezes.
  PrintPeer(int port, const std::filesystem::path& cwd, bool relay = false);

  bool Listening() const { return listening_; }
  // Command sends one command line ("mode reject") and waits until the peer has carried it out.
  bool Command(const std::string& line);
  // NextMessage gives the lines printed for the next message not taken yet, from its "message"
  // line to its "outcome" line.
  std::optional<std::vector<std::string>> NextMessage(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Stop ends the peer as a broker that goes away; true when it ended by itself.
  bool Stop();
  std::string Output() { return process_.Output(); }

 private:
  base::testing::ChildProcess process_;
  bool listening_ = false;
  size_t next_line_ = 0;
};

}  // namespace service
