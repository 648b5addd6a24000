// What the fuzz targets share: a quiet logger, an in-memory file with a path, and splitting an
// input into parts.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/logger/logger.h"

namespace fuzz {

// DiscardOutput takes every entry and writes nothing; the logger still formats every message,
// so what the callers log is exercised without the cost of writing it.
class DiscardOutput : public logger::Output {
 public:
  void Write(const logger::Entry& entry) override { bytes_ += entry.message.size(); }

 private:
  size_t bytes_ = 0;
};

// QuietLogger admits every level and writes nothing. Call it once, before the first input.
inline void QuietLogger() {
  logger::SetLevel(logger::Level::kTrace);
  logger::SetOutputs({std::make_shared<DiscardOutput>()});
}

// Input gives the fuzz input as a text view.
inline std::string_view Input(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Split cuts text at every occurrence of the separator, at most max_parts parts (the last one
// keeps the rest).
inline std::vector<std::string_view> Split(std::string_view text, char separator,
                                           size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

// MemoryFile is an anonymous in-memory regular file that the file loaders open by a path, so
// they run their whole path (open, checks, read) without touching the disk. One per process.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(fd_); }

  // Set replaces the file's content.
  void Set(std::string_view content) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n =
          pwrite(fd_, content.data() + done, content.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// InputFile is the process's one in-memory file, made on first use and kept until the end.
inline MemoryFile& InputFile() {
  static MemoryFile* const kFile = new MemoryFile;
  return *kFile;
}

}  // namespace fuzz
