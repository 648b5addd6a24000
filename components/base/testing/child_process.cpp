/*
 * Starts a program with posix_spawn, connects it through pipes and collects its output on a reader
 * thread. The reader splits the bytes into lines under mu_ and wakes waiters through cv_, while
 * the exit status has its own lock, so polling the process does not hold up reading. Destruction
 * closes the input, kills and reaps a process that is still running, and joins the reader before
 * closing the descriptor it reads.
 */
#include "components/base/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace base::testing {

namespace {

// The pointers lead into the strings of texts, which must stay alive and unchanged while they are
// used. posix_spawn needs the null at the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void ClosePipe(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
                           const std::filesystem::path& cwd, ChildStreams streams) {
  // The -1 values let the cleanup below tell whether the third pipe was made.
  int in[2], out[2], broken[2] = {-1, -1};
  // O_CLOEXEC keeps the raw pipe ends out of the child; the copies made by dup2 lack the flag and
  // stay open. An early return leaves pid_ at -1, so Started is false.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ClosePipe(in);
    return;
  }
  if (streams.stdout_mode == Stdout::kBrokenPipe && ::pipe2(broken, O_CLOEXEC) != 0) {
    ClosePipe(in);
    ClosePipe(out);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  switch (streams.stdout_mode) {
    case Stdout::kCaptured:
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      break;
    case Stdout::kClosed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case Stdout::kBrokenPipe:
      ::close(broken[0]);  // the reader is gone before the process starts
      posix_spawn_file_actions_adddup2(&actions, broken[1], STDOUT_FILENO);
      break;
  }
  if (streams.capture_stderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto args = Pointers(argv);
  auto envp = Pointers(env);
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (broken[1] >= 0) ::close(broken[1]);
  stdin_fd_ = in[1];
  output_fd_ = out[0];
  // Starts after output_fd_ is set, since the thread reads it. The parent's own write end is
  // closed by now; holding it would keep read from ever reporting the end.
  reader_ = std::jthread([this] { ReadOutput(); });
}

ChildProcess::~ChildProcess() {
  CloseInput();
  {
    std::lock_guard lock(status_mu_);
    if (pid_ > 0 && !status_) Reap(true);
  }
  if (reader_.joinable()) reader_.join();  // the pipe closes once the process is gone
  if (output_fd_ >= 0) ::close(output_fd_);
}

void ChildProcess::ReadOutput() {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(output_fd_, chunk, sizeof chunk);
    // Zero is the end of the output and a negative value an error; both end the loop.
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    std::lock_guard lock(mu_);
    // Only complete lines are published: the chunks "ab" and "c\nd" give the line "abc" and leave
    // "d" in the buffer.
    while ((nl = buffer.find('\n')) != std::string::npos) {
      lines_.push_back(buffer.substr(0, nl));
      buffer.erase(0, nl + 1);
    }
    cv_.notify_all();
  }
  std::lock_guard lock(mu_);
  // A last line without a newline still counts, and is added before waiters can see ended_.
  if (!buffer.empty()) lines_.push_back(buffer);
  ended_ = true;
  cv_.notify_all();
}

bool ChildProcess::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  std::lock_guard lock(input_mu_);
  // A partial write counts as failure.
  return stdin_fd_ >= 0 &&
         ::write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput() {
  std::lock_guard lock(input_mu_);
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // Makes a second call do nothing and later WriteLine calls return false.
  stdin_fd_ = -1;
}

std::optional<size_t> ChildProcess::WaitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
    size_t from) {
  std::unique_lock lock(mu_);
  std::optional<size_t> found;
  cv_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < lines_.size(); ++i) {
      if (match(lines_[i])) {
        found = i;
        return true;
      }
    }
    // Skips the lines already tested on the next wake-up. Lines are scanned before ended_ is
    // looked at, so a match in the final output is still found.
    from = lines_.size();
    return ended_;
  });
  return found;
}

std::vector<std::string> ChildProcess::Lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string ChildProcess::Output() {
  std::string out;
  for (const auto& line : Lines()) out += line + "\n";
  return out;
}

void ChildProcess::Signal(int sig) {
  std::lock_guard lock(status_mu_);
  // Once reaped, the pid may belong to another process. Holding the lock keeps Reap from running
  // between the check and the kill.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

void ChildProcess::Reap(bool kill) {
  if (kill) ::kill(pid_, SIGKILL);
  int status = 0;
  // Without kill, WNOHANG makes waitpid return 0 for a running process and status_ stays empty.
  // With kill, the call blocks until the process is gone.
  if (::waitpid(pid_, &status, kill ? 0 : WNOHANG) != pid_) return;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status;
  for (;;) {
    {
      std::lock_guard lock(status_mu_);
      // Polls until the deadline, then the same call kills the process, which lets the loop end.
      if (!status_) Reap(std::chrono::steady_clock::now() >= deadline);
      if (status_) {
        status = *status_;
        break;
      }
    }
    // Sleeps with status_mu_ released, so Signal can get in between polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(5), [&] { return ended_; });
  return status;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> env;
  for (char** var = environ; *var != nullptr; ++var) env.emplace_back(*var);
  return env;
}

std::vector<std::string> SanitizerEnvironment() {
  std::vector<std::string> env;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // Variables that are not set are left out rather than passed on empty.
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  return env;
}

}  // namespace base::testing
