// ConfiguredOutput: the logger output that InitLogger attaches.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "components/logger/logger.h"
#include "components/logging_setup/rotating_file_writer.h"

namespace logging_setup {

// LineForm writes an entry's line in an entry form. It is made from a function that appends the
// line to a buffer, (std::string& out, const logger::Entry&), or from one that gives it,
// (const logger::Entry&) -> std::string. Thread-safe when the function is.
class LineForm {
 public:
  LineForm() = default;
  template <typename F>
    requires std::is_invocable_v<const F&, std::string&, const logger::Entry&>
  LineForm(F append)  // NOLINT(google-explicit-constructor): a form is given as its function
      : append_(std::move(append)) {}
  template <typename F>
    requires std::is_invocable_r_v<std::string, const F&, const logger::Entry&>
  LineForm(F give)  // NOLINT(google-explicit-constructor)
      : append_([give = std::move(give)](std::string& out, const logger::Entry& entry) {
          out += give(entry);
        }) {}

  // AppendTo appends the entry's line to out.
  void AppendTo(std::string& out, const logger::Entry& entry) const { append_(out, entry); }

 private:
  std::function<void(std::string&, const logger::Entry&)> append_;
};

// StdoutTarget is standard output (or the descriptor standing in for it) with its level and
// entry form; failures are reported on err_fd.
struct StdoutTarget {
  int fd = 1;
  int err_fd = 2;
  logger::Level level = logger::Level::kInfo;
  LineForm format;
};

// FileTarget is a log file with its level; log files always take the JSON form.
struct FileTarget {
  logger::Level level = logger::Level::kInfo;
  std::shared_ptr<RotatingFileWriter> writer;
};

// ConfiguredOutput hands each entry first to standard output, then to the log files in order,
// each taking the entries of its level and every less verbose one. When standard output cannot
// be written, "Failed to fire hook: <error>" goes to err_fd and the log files do not receive
// that entry. A log file's failures are not reported. Each line is formed in a buffer that the
// calling thread keeps for its next entry and written with one write. Thread-safe.
class ConfiguredOutput : public logger::Output {
 public:
  ConfiguredOutput(std::optional<StdoutTarget> out, std::vector<FileTarget> files);
  void Write(const logger::Entry& entry) override;

 private:
  bool WriteStdout(const logger::Entry& entry);

  const std::optional<StdoutTarget> stdout_;
  const std::vector<FileTarget> files_;
  std::mutex stdout_mu_;  // one entry at a time on standard output
  // stdout_cut_: standard output took part of an entry and then failed; the next entry ends that
  // line first.
  bool stdout_cut_ = false;  // guarded by stdout_mu_
};

}  // namespace logging_setup
