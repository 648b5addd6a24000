/*
 * Starts the Python AMQP peer as a child and talks to it over two pipes: commands go to its
 * standard input, and JSON events, one per line, come from its standard output. A reader thread
 * puts the events into events_ under mu_ and signals cv_; Command and WaitFor wait there and take
 * out what they match. The end of the child's output ends the reader and sets ended_.
 */
#include "tests/integration/amqp/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace amqp {

PeerProcess::PeerProcess(std::vector<std::string> args) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children; a stray copy of the write end would keep
  // a peer from seeing the end of its input. The copies that dup2 makes for 0 and 1 lose the flag
  // and stay open in the peer.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Tests run with the package directory as working directory.
  std::vector<std::string> argv_text = {"/usr/bin/python3", "amqp_peer.py"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the peer's ends, or read would not report the end of the
  // output and the join in the destructor would hang. After a failed spawn this also ends the
  // reader at once, so WaitFor does not sit out its 10 seconds.
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  reader_ = std::jthread([this] { ReadEvents(); });
  if (auto listening = WaitFor("listening", std::chrono::seconds(10))) {
    port_ = (*listening)["port"].get<int>();
  }
}

PeerProcess::~PeerProcess() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the peer stops at the end of its input
  if (pid_ > 0) {
    int status = 0;
    bool ended = false;
    // Up to 50 polls 20 ms apart, about 1 second, before the peer is killed.
    for (int i = 0; i < 50 && !ended; ++i) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (reader_.joinable()) reader_.join();  // the pipe is closed once the peer is gone
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

void PeerProcess::ReadEvents() {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      auto event = nlohmann::json::parse(buffer.substr(0, nl), nullptr, false);
      buffer.erase(0, nl + 1);
      if (event.is_discarded()) continue;
      std::lock_guard lock(mu_);
      events_.push_back(std::move(event));
      cv_.notify_all();
    }
  }
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

bool PeerProcess::Command(const std::string& line) {
  std::string text = line + "\n";
  if (write(stdin_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  std::unique_lock lock(mu_);
  // Waits until the peer reports this very line as done, so that the caller's next step meets the
  // new behaviour.
  return cv_.wait_for(lock, std::chrono::seconds(5), [&] {
    auto it = std::find_if(events_.begin(), events_.end(), [&](const nlohmann::json& e) {
      return e["event"] == "done" && e["command"] == line;
    });
    if (it == events_.end()) return false;
    events_.erase(it);
    return true;
  });
}

std::optional<nlohmann::json> PeerProcess::WaitFor(const std::string& kind,
                                                   std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  std::optional<nlohmann::json> found;
  // The search comes before ended_, so an event that arrived before the peer ended is still given
  // out. Erasing it makes the next call look for a later one.
  cv_.wait_for(lock, timeout, [&] {
    auto it = std::find_if(events_.begin(), events_.end(),
                           [&](const nlohmann::json& e) { return e["event"] == kind; });
    if (it != events_.end()) {
      found = *it;
      events_.erase(it);
      return true;
    }
    return ended_;
  });
  return found;
}

// Counts the events not yet taken by WaitFor or Command, without waiting.
size_t PeerProcess::Count(const std::string& kind) {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(std::count_if(
      events_.begin(), events_.end(), [&](const nlohmann::json& e) { return e["event"] == kind; }));
}

}  // namespace amqp
