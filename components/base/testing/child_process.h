// ChildProcess: a program started for a test, with its output collected line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace base::testing {

// Stdout is what a child gets as standard output: the pipe that the test reads, no descriptor 1
// at all, or a pipe whose reader has gone before the child starts.
enum class Stdout { kCaptured, kClosed, kBrokenPipe };

// ChildStreams says where a child's standard output and standard error go.
struct ChildStreams {
  Stdout stdout_mode = Stdout::kCaptured;
  bool capture_stderr = true;  // false: the child writes to this process's standard error
};

// ChildProcess runs argv (argv[0] a path) with exactly the given environment in cwd (empty:
// this process's); what it writes to the captured streams is read into lines, and standard
// input stays open for WriteLine. Every wait is bounded; the destructor kills a process that
// is still running. Thread-safe.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env,
               const std::filesystem::path& cwd, ChildStreams streams = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  bool WriteLine(const std::string& line);
  // CloseInput ends standard input.
  void CloseInput();
  // WaitForLine waits until a line from index `from` on satisfies match (called with the lines
  // locked) and gives its index; none when the output ended or the timeout passed first.
  std::optional<size_t> WaitForLine(const std::function<bool(const std::string&)>& match,
                                    std::chrono::milliseconds timeout, size_t from = 0);
  std::vector<std::string> Lines();
  // Output gives the lines so far, each ended by a newline.
  std::string Output();
  // Signal sends sig to a process that has not been reaped yet.
  void Signal(int sig);
  // Wait gives the exit status once the process has ended and its output has been read to the
  // end (for at most 5 s more), or -1 when it was killed by a signal or did not end within the
  // timeout (it is then killed).
  int Wait(std::chrono::milliseconds timeout);

 private:
  void ReadOutput();
  // Reap takes the process's status if it has ended, killing it first when kill is set.
  void Reap(bool kill);  // with status_mu_ held

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int output_fd_ = -1;
  std::mutex input_mu_;  // guards stdin_fd_ after the constructor
  std::mutex status_mu_;
  std::optional<int> status_;  // guarded by status_mu_
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;  // guarded by mu_
  bool ended_ = false;              // guarded by mu_
  std::jthread reader_;
};

// ProcessEnvironment gives this process's environment, "NAME=value" each.
std::vector<std::string> ProcessEnvironment();
// SanitizerEnvironment gives the sanitizer options of this process, to hand on to children.
std::vector<std::string> SanitizerEnvironment();

}  // namespace base::testing
