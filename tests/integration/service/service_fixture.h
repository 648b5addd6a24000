// ServiceFixture: a test fixture that starts the AMQP peer in print mode and the built service
// with the example datasets and enumeration files in a temporary directory, and stops both again;
// with helpers to post documents and compare the peer's printed messages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"
#include "components/base/testing/temporary_directory.h"
#include "components/http_server/testing/request.h"
#include "tests/integration/service/print_peer.h"

namespace service {

// ReadFile gives the content of a file, empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// SampleDocument gives examples/documents/<name>.json.
std::string SampleDocument(const std::string& name);
// Replaced replaces the first occurrence of from.
std::string Replaced(std::string text, const std::string& from, const std::string& to);
// Eventually calls check until it holds, at most for the timeout.
bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout);
// InOrder checks that the block holds the expected lines (compared without indentation) in the
// given order, other lines in between.
::testing::AssertionResult InOrder(const std::vector<std::string>& block,
                                   const std::vector<std::string>& expected);
// Anywhere checks that the block holds each expected line, in any order.
::testing::AssertionResult Anywhere(const std::vector<std::string>& block,
                                    const std::vector<std::string>& expected);
std::string Joined(const std::vector<std::string>& lines);
// SplitLines splits a text into its lines.
std::vector<std::string> SplitLines(const std::string& text);
// JSONPost is a POST of a JSON document to the path.
http_server::testing::OneRequest JSONPost(const std::string& path, const std::string& body);
// WithSequence gives the sample measurements document with the sequence number, which its
// message carries in the application property "sequence".
std::string WithSequence(const std::string& document, int64_t sequence);

// PrintedMessage is a message the peer printed: its "sequence" property (-1 without one) and
// the outcome the peer gave it ("accept", "reject", ...).
struct PrintedMessage {
  int64_t sequence = -1;
  std::string outcome;
};
// PrintedMessages gives the messages in the peer's output, in the order they arrived.
std::vector<PrintedMessage> PrintedMessages(const std::string& output);

class ServiceFixture : public ::testing::Test {
 protected:
  // SetUp prepares and launches the service and waits until it serves.
  void SetUp() override;
  // TearDown stops the service as the operator does and expects a clean end.
  void TearDown() override;

  std::filesystem::path SpoolDir() const { return dir_ / "spool"; }
  // LogFile is the log file that json_log_file_ asks for.
  std::filesystem::path LogFile() const { return dir_ / "log" / "tovri_vexa.log"; }
  void WriteConfig();
  // Prepare picks the ports, starts the peer and writes the configuration.
  void Prepare();
  // Launch starts the service, with the extra environment variables ("NAME=value"), which
  // replace those of the same name.
  void Launch(const std::vector<std::string>& extra_env = {});
  // WaitUntilServing waits until the launched service answers /livez.
  void WaitUntilServing();
  // Relaunch stops the service as the operator does, writes the configuration again and starts
  // the service with it, as a restart after a change of the configuration.
  void Relaunch();
  // Post gives the status code of a POST to the ingest port, 0 without answer.
  int Post(const std::string& path, const std::string& body);
  // NextMessage gives the peer's lines for the next message; a failure when none arrives.
  std::vector<std::string> NextMessage();

  std::string send_timeout_ = "3s";  // a test may shorten it before SetUp
  // amqp_defaults_ leaves the AMQP timeouts and the timeout maximum at the service's defaults
  // (a 5 s send timeout), as operators run it; send_timeout_ is then not used.
  bool amqp_defaults_ = false;
  // amqp_settings_ are further lines of the amqp section ("  max_timeouts_until_reconnect: 3\n"),
  // after those above.
  std::string amqp_settings_;
  bool peer_relay_ = false;  // a test may set it before SetUp: the peer runs with its relay
  // measurements_files_ is how often the measurements enumeration file is configured; with more
  // than one, every measurements document takes the blocking way, a message for each.
  int measurements_files_ = 1;
  std::vector<std::string> service_env_;  // SetUp's extra environment for the service
  // pelkan_models_ are the models configured, each with the example datasets file.
  std::vector<std::string> pelkan_models_ = {"PELKAN_A"};
  std::string extra_config_;    // further sections of the configuration, as YAML
  bool json_log_file_ = false;  // a test may set it before SetUp: LogFile at debug level
  base::testing::TemporaryDirectory dir_{"tovri_service"};
  int amqp_port_ = 0;
  int ingest_port_ = 0;
  int metrics_port_ = 0;
  std::unique_ptr<PrintPeer> peer_;
  std::unique_ptr<base::testing::ChildProcess> service_;
};

}  // namespace service
