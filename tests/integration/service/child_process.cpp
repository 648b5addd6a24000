/*
 * Runs a program as a child with its input and output on pipes, so that a test can send it lines,
 * wait for what it prints and collect its exit code. A reader thread started by the constructor
 * splits the output into lines under a mutex and wakes the waiters; the other methods work on that
 * growing list or on the process id. The exit status is stored once the child is reaped, and from
 * then on no signal goes to that id, which the system may give to another process. Two helpers
 * supply a child's sanitizer settings and a port to listen on.
 */
#include "tests/integration/service/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace service {

namespace {

// The pointers lead into the strings of texts, which must stay alive and unchanged while they are
// used; the null at the end is what exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
                           const std::filesystem::path& cwd) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto args = Pointers(argv);
  auto envp = Pointers(env);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the output's write end, or the reader would never see the end
  // of the output and the destructor's join would hang.
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  output_fd_ = out[0];
  reader_ = std::jthread([this] { ReadOutput(); });
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();  // the pipe closes once the process is gone
  if (output_fd_ >= 0) close(output_fd_);
}

// An unfinished line stays in buffer until its rest arrives: the chunks "ab\ncd" and "ef\n" give
// the lines "ab" and "cdef".
void ChildProcess::ReadOutput() {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(output_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    std::lock_guard lock(mu_);
    while ((nl = buffer.find('\n')) != std::string::npos) {
      lines_.push_back(buffer.substr(0, nl));
      buffer.erase(0, nl + 1);
    }
    cv_.notify_all();
  }
  std::lock_guard lock(mu_);
  if (!buffer.empty()) lines_.push_back(buffer);
  ended_ = true;
  cv_.notify_all();
}

bool ChildProcess::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  return stdin_fd_ >= 0 &&
         write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
}

std::optional<size_t> ChildProcess::WaitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
    size_t from) {
  // match runs with mu_ held, so it must not call Lines or Output.
  std::unique_lock lock(mu_);
  std::optional<size_t> found;
  cv_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < lines_.size(); ++i) {
      if (match(lines_[i])) {
        found = i;
        return true;
      }
    }
    // Lines already tested are skipped at the next wake-up; the end of the output also ends the
    // wait, then without a result.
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
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

// Gives -1 for a death by signal, a missing process or a timeout, which kills the child; later
// calls return the stored result.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status_ = -1;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return *status_;
}

// A child gets only the environment passed to the constructor, so these settings must be copied
// explicitly.
std::vector<std::string> SanitizerEnvironment() {
  std::vector<std::string> env;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  }
  return env;
}

// FreePort picks from below the kernel's usual range of ephemeral ports (32768 on), so that no
// outgoing connection of the service or the peer takes the port before the service listens.
int FreePort() {
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Binding to all addresses fails if any local address already uses the port.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    int port = pick(random);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace service
