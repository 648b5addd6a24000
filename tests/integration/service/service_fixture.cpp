/*
 * Runs the built service against a printing AMQP peer on freshly picked local ports, and turns the
 * peer's text output into lines and records that tests can compare. Prepare has to come before
 * Launch, because it picks the ports, starts the peer and writes the config.yml that the service
 * is launched with. Fields such as send_timeout_ only take effect when WriteConfig formats them
 * into that file, so a test sets them before SetUp or calls Relaunch afterwards. Relaunch keeps
 * the ports and the peer and replaces only the service process.
 */
#include "tests/integration/service/service_fixture.h"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "components/base/testing/free_port.h"
#include "components/http_server/testing/request.h"

namespace service {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http_server::testing::Request;

http_server::testing::OneRequest JSONPost(const std::string& path, const std::string& body) {
  http_server::testing::OneRequest request("POST", path, body);
  request.header.Add("Content-Type", "application/json");
  return request;
}

// The sample must hold the text "sequenceNumber": 7 with exactly this spacing; without it the
// document comes back unchanged.
std::string WithSequence(const std::string& document, int64_t sequence) {
  return Replaced(document, R"("sequenceNumber": 7)",
                  fmt::format(R"("sequenceNumber": {})", sequence));
}

std::vector<PrintedMessage> PrintedMessages(const std::string& output) {
  std::vector<PrintedMessage> messages;
  for (const auto& raw : SplitLines(output)) {
    std::string_view l = raw;
    // Tested before the indentation is removed, so only an unindented "message " line opens a new
    // record.
    if (l.starts_with("message ")) messages.emplace_back();
    // Whatever the peer prints before its first message has no record to go into.
    if (messages.empty()) continue;
    while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
    if (l.starts_with("sequence: long ")) {
      // 15 is the length of "sequence: long ", so "sequence: long 7" leaves "7" for stoll.
      messages.back().sequence = std::stoll(std::string(l.substr(15)));
    } else if (l.starts_with("outcome: ")) {
      messages.back().outcome = l.substr(9);
    }
  }
  return messages;
}

// A file that does not exist yet reads as empty, so callers can poll for one that the service
// writes later.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SampleDocument(const std::string& name) {
  return ReadFile(fs::path(TOVRI_EXAMPLES_DIR) / "documents" / (name + ".json"));
}

// When from does not occur, the text is returned as it came and nothing reports it. A second
// occurrence needs a second call.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

namespace {

// Removes leading spaces only: tabs and trailing spaces still count in a comparison, and a line of
// spaces becomes empty.
std::string Trimmed(const std::string& line) {
  auto first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

}  // namespace

// The check runs before the clock is looked at, so it is called at least once even with a zero
// timeout. A slow check or the last sleep can take the total past the timeout.
bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

::testing::AssertionResult InOrder(const std::vector<std::string>& block,
                                   const std::vector<std::string>& expected) {
  // The position only moves forward: for the block {a, b}, expecting {b, a} fails at "a", since
  // the search has already passed it.
  size_t at = 0;
  for (const auto& want : expected) {
    while (at < block.size() && Trimmed(block[at]) != want) ++at;
    if (at == block.size()) return ::testing::AssertionFailure() << "missing in order: " << want;
    // A matched line is used up, so a text expected twice must be printed twice.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Anywhere(const std::vector<std::string>& block,
                                    const std::vector<std::string>& expected) {
  // Matches are not used up here: one line satisfies the same expected text however often it is
  // listed.
  for (const auto& want : expected) {
    if (std::none_of(block.begin(), block.end(),
                     [&](const std::string& l) { return Trimmed(l) == want; })) {
      return ::testing::AssertionFailure() << "missing: " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A final newline adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void ServiceFixture::SetUp() {
  Prepare();
  // A failed ASSERT in Prepare returns from Prepare alone; without this check the service would be
  // launched with missing ports or no peer.
  if (HasFatalFailure()) return;
  Launch(service_env_);
  WaitUntilServing();
}

void ServiceFixture::WaitUntilServing() {
  auto ready = service_->WaitForLine(
      [](const std::string& l) { return l.find("waiting for SIGINT or SIGTERM") != l.npos; }, 60s);
  ASSERT_TRUE(ready) << service_->Output();
  // The ports are bound before that line; the health endpoint shows that the service answers.
  ASSERT_TRUE(
      Eventually([&] { return Request(ingest_port_, {"GET", "/livez"}).status == 200; }, 10s))
      << service_->Output();
}

void ServiceFixture::Prepare() {
  fs::create_directories(SpoolDir());
  fs::create_directories(dir_ / "tmp");
  // Nothing is bound to a picked port until later, so a port already taken for another role is
  // refused and picked again, up to ten times; 0 means none was found.
  auto pick = [](std::initializer_list<int> taken) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      int port = base::testing::FreePort();
      if (port != 0 && std::ranges::find(taken, port) == taken.end()) return port;
    }
    return 0;
  };
  amqp_port_ = pick({});
  ingest_port_ = pick({amqp_port_});
  metrics_port_ = pick({amqp_port_, ingest_port_});
  ASSERT_TRUE(amqp_port_ && ingest_port_ && metrics_port_);
  // The peer listens before the service is launched, so the service's first connection attempt can
  // succeed.
  peer_ = std::make_unique<PrintPeer>(amqp_port_, dir_.Path(), peer_relay_);
  ASSERT_TRUE(peer_->Listening()) << peer_->Output();
  WriteConfig();
}

void ServiceFixture::Launch(const std::vector<std::string>& extra_env) {
  auto env = base::testing::SanitizerEnvironment();
  env.insert(env.end(),
             {"ZELK_RSU_TYPE=DRAX", "ZELK_RSU_NR=4711", "TMPDIR=" + (dir_ / "tmp").string()});
  for (const std::string& var : extra_env) {
    // The name keeps its "=", so replacing "TMPDIR=" leaves a variable alone whose name merely
    // starts with TMPDIR.
    std::string name = var.substr(0, var.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(var);
  }
  service_ = std::make_unique<base::testing::ChildProcess>(
      std::vector<std::string>{TOVRI_VEXA_BINARY, "-config", (dir_ / "config.yml").string()}, env,
      dir_.Path());
}

void ServiceFixture::Relaunch() {
  service_->Signal(SIGTERM);
  // The old process must have ended before the next launch, because both use the same ports.
  ASSERT_EQ(service_->Wait(60s), 0) << service_->Output();
  WriteConfig();
  Launch(service_env_);
  WaitUntilServing();
}

void ServiceFixture::TearDown() {
  // There is no service when Prepare failed or when a test has reset it after its own end.
  // Otherwise it is stopped while the peer still runs.
  if (service_) {
    service_->Signal(SIGTERM);
    EXPECT_EQ(service_->Wait(60s), 0) << service_->Output();
  }
  service_.reset();
  peer_.reset();
}

// The optional parts are pasted into the YAML as they are, so each brings its own indentation and
// final newline.
void ServiceFixture::WriteConfig() {
  const fs::path examples = TOVRI_EXAMPLES_DIR;
  std::string measurements;
  for (int i = 0; i < measurements_files_; ++i) {
    measurements += "    - name: measurements.yml\n      tovri_type: measurements\n";
  }
  std::string datasets;
  for (const std::string& model : pelkan_models_) {
    datasets += fmt::format("  - filepath: {}\n    pelkan_model: {}\n",
                            (examples / "datasets" / "pelkan_a.yml").string(), model);
  }
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // a launch reads it.
  std::ofstream(dir_ / "config.yml") << fmt::format(
      R"(server:
  port: {}
metrics:
  chainmonitoring: true
  prometheus:
    enabled: true
    port: {}
logging:
  stdout_level: debug
  stdout_formatter: text
{}chainmonitoring:
  service: tovri_vexa
  spool_directory: {}
  spool_file_name: tovri_vexa
  flush_interval: 300ms
  aggregation_interval: 1m
amqp:
  url: amqp://127.0.0.1:{}
  authentication: SASL
  identifier: tovri_vexa_test
{}{}enumerations:
  base_directory: {}
  files:
{}    - name: counters.yml
      tovri_type: counters
datasets:
{}{})",
      ingest_port_, metrics_port_,
      json_log_file_ ? fmt::format("  log_files:\n    - filename: {}\n      level_filter: debug\n",
                                   LogFile().string())
                     : "",
      SpoolDir().string(), amqp_port_,
      amqp_defaults_ ? ""
                     : fmt::format("  send_timeout: {}\n  accept_message_timeout: 3s\n"
                                   "  max_timeouts_until_reconnect: 3\n",
                                   send_timeout_),
      amqp_settings_, (examples / "enumerations").string(), measurements, datasets, extra_config_);
}

int ServiceFixture::Post(const std::string& path, const std::string& body) {
  return Request(ingest_port_, JSONPost(path, body)).status;
}

std::vector<std::string> ServiceFixture::NextMessage() {
  auto block = peer_->NextMessage();
  if (!block) {
    // ASSERT cannot be used in a function that returns a value. The test goes on with an empty
    // block, in which InOrder finds none of its expected lines.
    ADD_FAILURE() << "no message arrived\npeer:\n"
                  << peer_->Output() << "service:\n"
                  << service_->Output();
    return {};
  }
  return *block;
}

}  // namespace service
