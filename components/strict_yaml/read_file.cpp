/*
 * Reads a whole regular file into a string, or gives an error that names the step and the path.
 * The file is opened first and examined through its descriptor, so the checks and the reads
 * concern the same file even if the path changes meanwhile. The size limit applies both to the
 * reported size and to the bytes actually read.
 */
#include "components/strict_yaml/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strict_yaml {

namespace {

// FileDescriptor closes the descriptor it holds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // A failed open leaves a negative descriptor, which is not closed.
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

base::Result<std::string> Failure(std::string_view step, const std::string& path,
                                  std::string_view what) {
  return base::Fail(base::Errorf("{} {}: {}", step, path, what));
}

}  // namespace

base::Result<std::string> ReadRegularFile(const std::string& path, size_t max_size) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) return Failure("open", path, std::strerror(errno));
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0) return Failure("read", path, std::strerror(errno));
  // Opening a directory for reading succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return Failure("read", path, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return Failure("read", path, "not a regular file");
  const std::string too_large = fmt::format("file larger than {} bytes", max_size);
  // The sign is tested before the cast, which would turn a negative size into a huge one. Exactly
  // max_size bytes are allowed.
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > max_size) {
    return Failure("read", path, too_large);
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    // A signal interrupted the read before it gave data, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure("read", path, std::strerror(errno));
    if (n == 0) break;
    // The file may have grown since fstat.
    if (out.size() + static_cast<size_t>(n) > max_size) return Failure("read", path, too_large);
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace strict_yaml
