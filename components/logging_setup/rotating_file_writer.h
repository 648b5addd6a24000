// RotatingFileWriter: an append-only log file that is rotated by size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace logging_setup {

// RotatingFileWriter appends to one log file, opened on the first write (created with its
// directories when missing: files 0600, directories 0755). Only a regular file is written: a
// symbolic link or any other kind of file at the path makes every write fail. Before a write that
// would make the file larger than the size limit, the file is renamed within its directory to
// name-<UTC yyyy-mm-ddTHH-MM-SS.mmm>.ext and a new file with the old one's permissions takes its
// place. A background thread owned by the writer keeps the 3 newest rotated files that are less
// than a day old and deletes the others; it runs when the file is first opened and after each
// rotation. Write failures are not reported: the next write tries again, and an entry always
// starts on a line of its own (a partly written entry is taken back, or its line ended before
// the next entry). Thread-safe.
class RotatingFileWriter {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr int kMaxBackups = 3;
  static constexpr std::chrono::hours kMaxAge{24};

  // The clock gives the rotation times and the age of rotated files; it must be thread-safe.
  RotatingFileWriter(
      std::string path, uint64_t max_bytes,
      Clock now = [] { return std::chrono::system_clock::now(); });
  // Stops the cleanup thread (waiting for a running cleanup) and closes the file.
  ~RotatingFileWriter();
  RotatingFileWriter(const RotatingFileWriter&) = delete;
  RotatingFileWriter& operator=(const RotatingFileWriter&) = delete;

  // Write appends data whole, rotating first when needed. Data larger than the size limit is
  // not written. Returns whether the data was written.
  bool Write(std::string_view data);

  // WaitIdle waits until every cleanup requested so far has finished, at most for the timeout;
  // returns whether it has.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  bool OpenExistingOrNew(uint64_t write_len);  // requires mu_
  bool OpenNew();                              // requires mu_
  bool Rotate();                               // requires mu_
  void CloseFile();                            // requires mu_
  std::string BackupName(std::chrono::system_clock::time_point time) const;
  void RequestCleanup();
  void CleanupLoop(std::stop_token stop);
  void Cleanup();

  const std::string path_;
  const std::string dir_;
  const std::string prefix_;  // base name without extension, then "-"
  const std::string ext_;     // extension with its dot, or empty
  const uint64_t max_bytes_;
  const Clock now_;

  std::mutex mu_;
  int fd_ = -1;        // guarded by mu_
  uint64_t size_ = 0;  // guarded by mu_
  // cut_line_: the file ends in the middle of a line; the next write ends it first.
  bool cut_line_ = false;  // guarded by mu_

  std::mutex cleanup_mu_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  bool cleanup_requested_ = false;  // guarded by cleanup_mu_
  bool cleanup_running_ = false;    // guarded by cleanup_mu_

  std::jthread cleaner_;  // last: stopped and joined before the members it uses go
};

}  // namespace logging_setup
