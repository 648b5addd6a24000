/*
 * Writes a temporary file line by line and puts it in its final place. Create opens a new file
 * under a random name, WriteLine fills its buffer, Close flushes it and gives the first failure,
 * and MoveOrCopyFile then takes the path. Close has to come before the move, since a copy would
 * lack the lines still in the buffer.
 */
#include "components/chain_monitoring/spool_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

namespace chain_monitoring {

namespace {

constexpr int kCreateAttempts = 10000;
constexpr size_t kBufferSize = 4096;

base::Error ErrnoError(std::string_view what, const std::string& path) {
  return base::Errorf("{} {}: {}", what, path, std::strerror(errno));
}

// Failure is the error of a failed operation on the file. Its text leaves out the random
// temporary path, so that the same failure reads the same at every flush.
base::Error Failure(std::string_view operation) {
  return base::Errorf("{}: {}", operation, std::strerror(errno));
}

uint32_t RandomNumber() {
  // One engine per thread, so concurrent callers need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return static_cast<uint32_t>(engine());
}

// CopyFile writes the whole content of the open source to the open destination.
base::Error CopyFile(int in, int out, const std::string& destination) {
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read for copy to", destination);
    if (n == 0) return {};
    // A write may take fewer bytes than asked: if 40000 of 65536 are written, the next round sends
    // the other 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return ErrnoError("write", destination);
      done += w;
    }
  }
}

}  // namespace

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so Create can look at the last character of the result.
  if (dir == nullptr || *dir == '\0') return "/tmp";
  return dir;
}

base::Result<TempFile> TempFile::Create(std::string_view prefix) {
  std::string dir = TempDirectory();
  if (dir.back() != '/') dir.push_back('/');
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = fmt::format("{}{}{}", dir, prefix, RandomNumber());
    // O_EXCL makes an existing name fail with EEXIST, which leads to another random number; other
    // errors end the search at once.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return base::Fail(ErrnoError("create", path));
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
      // The error is built before close and unlink, as either may change errno.
      auto err = ErrnoError("open", path);
      ::close(fd);
      ::unlink(path.c_str());
      return base::Fail(err);
    }
    return TempFile(std::move(path), file);
  }
  return base::Fail(base::Errorf("create {}{}*: too many attempts", dir, prefix));
}

TempFile::TempFile(std::string path, std::FILE* file)
    : path_(std::move(path)), file_(file), buffer_(new char[kBufferSize]) {
  // The buffer must be set before the first write and outlive the stream; the destructor closes
  // the stream before the members go.
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      err_(std::move(other.err_)),
      buffer_(std::move(other.buffer_)) {
  // The new object now owns the file; a path left here would make this destructor remove it.
  other.path_.clear();
}

TempFile::~TempFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TempFile::WriteLine(std::string_view text) {
  if (err_) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
      std::fputc('\n', file_) == EOF) {
    err_ = Failure("write");
  }
}

base::Error TempFile::Close() {
  // A repeated Close gives the kept result again.
  if (file_ == nullptr) return err_;
  if (!err_ && std::fflush(file_) != 0) err_ = Failure("flush");
  if (std::fclose(file_) != 0 && !err_) err_ = Failure("close");
  // fclose ends the stream even when it fails, so the pointer must not be used again.
  file_ = nullptr;
  return err_;
}

base::Error MoveOrCopyFile(const std::string& source, const std::string& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return {};
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return ErrnoError("open", source);
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    auto err = ErrnoError("open", destination);
    ::close(in);
    return err;
  }
  auto err = CopyFile(in, out, destination);
  ::close(in);
  // Closing can report a late write error, but an earlier copy error takes precedence.
  if (::close(out) != 0 && !err) err = ErrnoError("close", destination);
  return err;
}

std::string GetChainMonitoringTimestamp(std::chrono::system_clock::time_point time) {
  // Rounding down matters before 1970: half a second before the epoch becomes -1, not 0.
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return std::string(text, n);
}

}  // namespace chain_monitoring
