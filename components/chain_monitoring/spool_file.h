// Spool-file helpers: temporary files, moving them into place, and the stats timestamp.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "components/base/error.h"

namespace chain_monitoring {

// TempFile is a file created exclusively, with owner-only permissions, in the temporary
// directory (TMPDIR, else /tmp); the file is removed when the object goes away unless it has
// been moved. Writes go through a buffer of 4096 bytes. Not thread-safe.
class TempFile {
 public:
  // Create makes a file whose name is the prefix followed by a random decimal number.
  static base::Result<TempFile> Create(std::string_view prefix);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const std::string& Path() const { return path_; }
  // WriteLine writes the text and a line feed. The first write that fails is kept: every
  // later write does nothing, and err and close give that error.
  void WriteLine(std::string_view text);
  // Err is the file's first failure; empty while every write succeeded.
  const base::Error& Err() const { return err_; }
  // Close flushes the buffer and closes the file. It gives the error of the first write, flush
  // or close that failed since the file was made, so a file that lost content never passes as
  // complete.
  base::Error Close();

 private:
  TempFile(std::string path, std::FILE* file);
  std::string path_;
  std::FILE* file_ = nullptr;
  base::Error err_;                 // the first failure, kept
  std::unique_ptr<char[]> buffer_;  // the stream's buffer; stays put when the object moves
};

// TempDirectory is TMPDIR when set and not empty, else /tmp.
std::string TempDirectory();

// MoveOrCopyFile renames source to destination; when the rename fails (another file system,
// for one), it copies the content into the destination, created with mode 0666 before the
// umask or truncated.
base::Error MoveOrCopyFile(const std::string& source, const std::string& destination);

// GetChainMonitoringTimestamp gives the time in UTC as "2006-01-02 15:04:05".
std::string GetChainMonitoringTimestamp(std::chrono::system_clock::time_point time);

}  // namespace chain_monitoring
