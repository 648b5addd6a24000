#include "tests/integration/amqp/testing/peer_process.h"

#include <algorithm>

namespace amqp {

namespace {

// Event gives the line's event when it is one of the kind.
std::optional<nlohmann::json> Event(const std::string& line, const std::string& kind) {
  // Most lines are of other kinds: those are not parsed.
  if (line.find('"' + kind + '"') == std::string::npos) return std::nullopt;
  auto event = nlohmann::json::parse(line, nullptr, false);
  if (event.is_discarded() || !event.is_object() || event["event"] != kind) return std::nullopt;
  return event;
}

}  // namespace

// Tests run with the package directory as working directory; the peer's standard error stays
// this process's, so that its failures show in the test's output.
PeerProcess::PeerProcess(std::vector<std::string> args)
    : process_(
          [&] {
            std::vector<std::string> argv = {"/usr/bin/python3", "amqp_peer.py"};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
          }(),
          base::testing::ProcessEnvironment(), {},
          {.stdout_mode = base::testing::Stdout::kCaptured, .capture_stderr = false}) {
  if (auto listening = WaitFor("listening", std::chrono::seconds(10))) {
    port_ = (*listening)["port"].get<int>();
  }
}

PeerProcess::~PeerProcess() {
  process_.CloseInput();  // the peer stops at the end of its input
  (void)process_.Wait(std::chrono::seconds(1));
}

bool PeerProcess::Command(const std::string& line) {
  if (!process_.WriteLine(line)) return false;
  auto done = [&](const nlohmann::json& e) {
    return e.contains("command") && e["command"] == line;
  };
  return Take("done", done, std::chrono::seconds(5)).has_value();
}

std::optional<nlohmann::json> PeerProcess::WaitFor(const std::string& kind,
                                                   std::chrono::milliseconds timeout) {
  return Take(kind, [](const nlohmann::json&) { return true; }, timeout);
}

std::optional<nlohmann::json> PeerProcess::Take(
    const std::string& kind, const std::function<bool(const nlohmann::json&)>& match,
    std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t from = 0;
  for (;;) {
    std::optional<nlohmann::json> event;
    auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now()),
                         std::chrono::milliseconds(0));
    auto at = process_.WaitForLine(
        [&](const std::string& line) {
          event = Event(line, kind);
          return event && match(*event);
        },
        left, from);
    if (!at) return std::nullopt;
    std::lock_guard lock(mu_);
    if (taken_.insert(*at).second) return event;
    from = *at + 1;  // another thread took it
  }
}

size_t PeerProcess::Count(const std::string& kind) {
  std::vector<std::string> lines = process_.Lines();
  std::lock_guard lock(mu_);
  size_t count = 0;
  for (size_t i = 0; i < lines.size(); ++i) count += !taken_.contains(i) && Event(lines[i], kind);
  return count;
}

}  // namespace amqp
