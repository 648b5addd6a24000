#include "components/logging_setup/rotating_file_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

namespace logging_setup {

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0755;
constexpr size_t kStampLen = 23;  // 2025-07-10T12-35-28.123

std::string FormatStamp(system_clock::time_point time) {
  auto secs = std::chrono::floor<std::chrono::seconds>(time);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}-{:02d}-{:02d}.{:03d}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

bool ParseStamp(std::string_view text, system_clock::time_point& time) {
  if (text.size() != kStampLen) return false;
  std::tm tm{};
  int ms = 0;
  int used = 0;
  std::string s(text);
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms, &used) != 7 ||
      used != static_cast<int>(kStampLen)) {
    return false;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  time = system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms);
  return true;
}

// MakeDirs creates the directory and its missing parents with mode 0755.
bool MakeDirs(const fs::path& dir) {
  if (dir.empty()) return true;
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeDirs(dir.parent_path())) return false;
  if (::mkdir(dir.c_str(), kDirMode) != 0) return errno == EEXIST;
  ::chmod(dir.c_str(), kDirMode);  // exactly 0755, whatever the umask
  return true;
}

// WriteAll writes the data whole; written counts what got out before a failure.
bool WriteAll(int fd, std::string_view data, size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// EndsWithoutNewline tells whether a non-empty file's last byte is not a line feed: a line that
// was cut off, by this process or an earlier one.
bool EndsWithoutNewline(int fd, off_t size) {
  char last = '\n';
  return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

RotatingFileWriter::RotatingFileWriter(std::string path, uint64_t max_bytes, Clock now)
    : path_(std::move(path)),
      dir_(fs::path(path_).parent_path().string()),
      prefix_(fs::path(path_).stem().string() + "-"),
      ext_(fs::path(path_).extension().string()),
      max_bytes_(max_bytes),
      now_(std::move(now)),
      cleaner_([this](std::stop_token stop) { CleanupLoop(std::move(stop)); }) {}

RotatingFileWriter::~RotatingFileWriter() {
  cleaner_.request_stop();
  if (cleaner_.joinable()) cleaner_.join();
  std::lock_guard lock(mu_);
  CloseFile();
}

bool RotatingFileWriter::Write(std::string_view data) {
  if (data.size() > max_bytes_) return false;
  std::lock_guard lock(mu_);
  if (fd_ < 0) {
    if (!OpenExistingOrNew(data.size())) return false;
    RequestCleanup();
  }
  // A cut line is ended first, so that this entry starts a line of its own.
  const size_t extra = cut_line_ ? 1 : 0;
  if (size_ + extra + data.size() > max_bytes_ && !Rotate()) return false;
  if (cut_line_) {
    size_t written = 0;
    if (!WriteAll(fd_, "\n", written)) {
      CloseFile();
      return false;
    }
    ++size_;
    cut_line_ = false;
  }
  size_t written = 0;
  if (!WriteAll(fd_, data, written)) {
    // The part that got out is taken back; where that fails too, the next entry ends the line
    // first. The file is reopened on the next write: it may have been removed or its disk freed
    // by then.
    if (written > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) cut_line_ = true;
    CloseFile();
    return false;
  }
  size_ += data.size();
  return true;
}

bool RotatingFileWriter::OpenExistingOrNew(uint64_t write_len) {
  // Log files may lie in shared directories: a symbolic link or any other file that is not a
  // regular one at the log's path is never written through, moved aside or emptied.
  struct stat st{};
  if (::lstat(path_.c_str(), &st) != 0) return errno == ENOENT && OpenNew();
  if (!S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) + write_len > max_bytes_) return Rotate();
  // Read access too: the last byte tells whether a line was cut off. O_NONBLOCK: a FIFO put in
  // place meanwhile must not block the open.
  int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT && OpenNew();
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  cut_line_ = EndsWithoutNewline(fd, st.st_size);
  return true;
}

bool RotatingFileWriter::OpenNew() {
  if (!MakeDirs(fs::path(path_).parent_path())) return false;
  mode_t mode = kFileMode;
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;  // never move a link, directory or device aside
    mode = st.st_mode & 07777;
    if (::rename(path_.c_str(), BackupName(now_()).c_str()) != 0) return false;
  }
  // O_EXCL: the file is created here, never a link or another file put in its place meanwhile.
  int fd =
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);  // the umask must not narrow the carried-over permissions
  fd_ = fd;
  size_ = 0;
  cut_line_ = false;
  return true;
}

bool RotatingFileWriter::Rotate() {
  CloseFile();
  if (!OpenNew()) return false;
  RequestCleanup();
  return true;
}

void RotatingFileWriter::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

std::string RotatingFileWriter::BackupName(system_clock::time_point time) const {
  fs::path dir = fs::path(path_).parent_path();
  // Two rotations within one millisecond must not overwrite each other's file: take the next
  // free millisecond.
  for (int i = 0; i < 1000; ++i) {
    fs::path name = dir / (prefix_ + FormatStamp(time) + ext_);
    struct stat st{};
    if (::lstat(name.c_str(), &st) != 0) return name.string();
    time += std::chrono::milliseconds(1);
  }
  return (dir / (prefix_ + FormatStamp(time) + ext_)).string();
}

void RotatingFileWriter::RequestCleanup() {
  {
    std::lock_guard lock(cleanup_mu_);
    cleanup_requested_ = true;
  }
  wake_.notify_one();
}

bool RotatingFileWriter::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(cleanup_mu_);
  return idle_.wait_for(lock, timeout, [this] { return !cleanup_requested_ && !cleanup_running_; });
}

void RotatingFileWriter::CleanupLoop(std::stop_token stop) {
  std::unique_lock lock(cleanup_mu_);
  while (wake_.wait(lock, stop, [this] { return cleanup_requested_; })) {
    cleanup_requested_ = false;
    cleanup_running_ = true;
    lock.unlock();
    // Cleanup is best effort; nothing it throws (memory running out) may end the thread.
    try {
      Cleanup();
    } catch (...) {
    }
    lock.lock();
    cleanup_running_ = false;
    idle_.notify_all();
  }
}

void RotatingFileWriter::Cleanup() {
  std::vector<std::pair<system_clock::time_point, fs::path>> rotated;
  std::error_code ec;
  fs::path dir = dir_.empty() ? fs::path(".") : fs::path(dir_);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() != prefix_.size() + kStampLen + ext_.size() || !name.starts_with(prefix_) ||
        !name.ends_with(ext_)) {
      continue;
    }
    system_clock::time_point time;
    if (!ParseStamp(std::string_view(name).substr(prefix_.size(), kStampLen), time)) continue;
    if (!it->is_regular_file(ec)) continue;
    rotated.emplace_back(time, it->path());
  }
  std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) {
    return a.first > b.first;  // newest first
  });
  auto cutoff = now_() - kMaxAge;
  for (size_t i = 0; i < rotated.size(); ++i) {
    if (i >= static_cast<size_t>(kMaxBackups) || rotated[i].first < cutoff) {
      fs::remove(rotated[i].second, ec);
    }
  }
}

}  // namespace logging_setup
