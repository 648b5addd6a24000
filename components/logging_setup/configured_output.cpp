#include "components/logging_setup/configured_output.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "components/logger/format.h"

namespace logging_setup {

ConfiguredOutput::ConfiguredOutput(std::optional<StdoutTarget> out, std::vector<FileTarget> files)
    : stdout_(std::move(out)), files_(std::move(files)) {}

namespace {

// ThreadLine gives the calling thread's buffer for a line, emptied. A line stays below
// logger::kMaxLineBytes, so what each thread keeps stays a few times that at most.
std::string& ThreadLine() {
  thread_local std::string line;
  line.clear();
  return line;
}

}  // namespace

void ConfiguredOutput::Write(const logger::Entry& entry) {
  if (stdout_ && entry.level <= stdout_->level && !WriteStdout(entry)) return;
  std::string* json = nullptr;  // formed once, for the first file that takes the entry
  for (const FileTarget& file : files_) {
    if (entry.level > file.level) continue;
    if (json == nullptr) {
      json = &ThreadLine();
      logger::AppendJSON(*json, entry);
    }
    file.writer->Write(*json);
  }
}

bool ConfiguredOutput::WriteStdout(const logger::Entry& entry) {
  // A leading newline, written only after a cut line.
  std::string& line = ThreadLine();
  line += '\n';
  stdout_->format.AppendTo(line, entry);
  int err = 0;
  {
    std::lock_guard lock(stdout_mu_);
    std::string_view rest = line;
    if (!stdout_cut_) rest.remove_prefix(1);
    const size_t whole = rest.size();
    while (!rest.empty()) {
      ssize_t n = ::write(stdout_->fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n < 0 ? errno : EIO;
        break;
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
    if (rest.empty()) {
      stdout_cut_ = false;
    } else if (rest.size() < whole) {
      stdout_cut_ = true;
    }
  }
  if (err == 0) return true;
  std::string text = std::generic_category().message(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  std::string report = fmt::format("Failed to fire hook: write /dev/stdout: {}\n", text);
  (void)!::write(stdout_->err_fd, report.data(), report.size());
  return false;
}

}  // namespace logging_setup
