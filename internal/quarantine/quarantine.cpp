/*
 * Takes refused documents from many threads into a bounded queue, from which one writer thread
 * puts them on the disk. Keep admits or drops an entry under mu_; Run takes entries off and hands
 * them to Write, which makes room, writes the files and updates the writer's own picture of the
 * directory. That picture (entries_, directory_bytes_, next_sequence_) comes from Scan and needs
 * no lock, since the writer alone uses it. Drops from either side meet in Drop, which has a lock
 * of its own for the warnings.
 */
#include "internal/quarantine/quarantine.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>

#include "components/logger/logger.h"
#include "internal/quarantine/metadata.h"

namespace quarantine {

using std::chrono::steady_clock;

Quarantine::Quarantine(Config config, metrics::QuarantineRecorder& recorder, Options options)
    : config_(std::move(config)),
      recorder_(&recorder),
      options_(std::move(options)),
      writer_([this] { Run(); }) {}

// Stop must come before the members go: the jthread would join by itself, but Run heeds stopping_
// and not the stop token, so that join could wait forever.
Quarantine::~Quarantine() { Stop(); }

size_t Quarantine::HeldSize(const Entry& entry) {
  return sizeof(Entry) + entry.endpoint.size() + entry.reason.size() + entry.body.size();
}

// A negative limit counts as 0, not as the huge number that a bare cast would give.
uint64_t Quarantine::Limit() const {
  return static_cast<uint64_t>(std::max<int64_t>(config_.size_limit, 0));
}

size_t Quarantine::HeldBytes() const {
  std::lock_guard lock(mu_);
  return held_bytes_;
}

void Quarantine::Keep(Entry entry) {
  // A first check that needs no lock; Write checks again with the metadata and whole units. With a
  // limit of 8192, a body of 5000 bytes passes here but is dropped there, as it takes 8192 and its
  // metadata at least 4096.
  if (entry.body_unread || entry.body.size() > Limit()) return Drop(kCauseTooLarge);
  const size_t size = HeldSize(entry);
  std::string_view cause;
  {
    std::lock_guard lock(mu_);
    if (stopping_) {
      cause = kCauseShutdown;
    } else if (held_bytes_ != 0 && held_bytes_ + size > options_.queue_bytes) {
      cause = kCauseQueueFull;
    } else {
      queue_.push_back(std::move(entry));
      held_bytes_ += size;
    }
  }
  // Drop runs after mu_ is released, so that logging does not hold up other callers or the writer.
  if (!cause.empty()) return Drop(cause);
  cv_.notify_one();
}

void Quarantine::Stop() {
  {
    std::lock_guard lock(mu_);
    // The deadline is set once, so that a second call cannot extend it.
    if (!stopping_) {
      stopping_ = true;
      stop_deadline_ = steady_clock::now() + options_.stop_timeout;
    }
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void Quarantine::Run() {
  if (auto err = Scan()) {
    logger::Warning("failed to scan quarantine directory",
                    {{"directory", config_.directory}, {"error", err}});
  }
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    // Looked at between entries, so a write under way is not cut short. The entry before has
    // already been subtracted, so held_bytes_ covers just the queue and may be set to 0.
    if (stopping_ && steady_clock::now() >= stop_deadline_) {
      const uint64_t left = queue_.size();
      queue_.clear();
      held_bytes_ = 0;
      lock.unlock();
      Drop(kCauseShutdown, left);
      return;
    }
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // The entry counts against the queue's bound until it is written, as it is still in memory.
    const size_t held = HeldSize(entry);
    Write(std::move(entry));
    lock.lock();
    held_bytes_ -= held;
  }
}

void Quarantine::Write(Entry entry) {
  if (options_.before_write) options_.before_write();
  if (!scanned_) {
    if (auto err = Scan()) return Drop(kCauseWriteFailed, 1, err);
  }
  const std::string metadata = EncodeMetadata(entry);
  const uint64_t bytes = DiskBytes(metadata.size(), entry.body.size());
  // Must precede MakeRoom, which would otherwise empty the directory for an entry that cannot fit.
  if (bytes > Limit()) return Drop(kCauseTooLarge);
  if (auto err = MakeRoom(bytes)) return Drop(kCauseWriteFailed, 1, err);
  const uint64_t sequence = next_sequence_++;
  std::string name = EntryName(sequence, entry.received);
  auto written = WriteEntry(config_.directory, name, metadata, entry.body);
  // Noted after a failed write too, since its temporary files may have changed the directory's
  // time.
  NoteDirectoryTime();
  if (!written) return Drop(kCauseWriteFailed, 1, written.error());
  entries_.push_back({.sequence = sequence, .name = std::move(name), .bytes = *written});
  directory_bytes_ += *written;
  recorder_->RecordQuarantineKept();
  recorder_->RecordQuarantineDirectoryBytes(directory_bytes_);
}

base::Error Quarantine::Scan() {
  auto found = ScanDirectory(config_.directory);
  if (!found) {
    scanned_ = false;
    return found.error();
  }
  entries_.assign(found->begin(), found->end());
  directory_bytes_ = 0;
  for (const StoredEntry& e : entries_) {
    directory_bytes_ += e.bytes;
    // Does not go back: entries 5, 7 and 10 give 11, and a later scan that finds just 5 leaves it
    // at 11.
    next_sequence_ = std::max(next_sequence_, e.sequence + 1);
  }
  scanned_ = true;
  NoteDirectoryTime();
  recorder_->RecordQuarantineDirectoryBytes(directory_bytes_);
  return {};
}

base::Error Quarantine::MakeRoom(uint64_t bytes) {
  const uint64_t limit = Limit();
  if (directory_bytes_ + bytes <= limit) return {};
  // A replay may have removed entries since the writer's last change; then what it still
  // counts is read again, so that no entry is removed for room that is already free.
  struct stat st{};
  if (::stat(config_.directory.c_str(), &st) != 0 || st.st_mtim.tv_sec != directory_time_.tv_sec ||
      st.st_mtim.tv_nsec != directory_time_.tv_nsec) {
    if (auto err = Scan()) return err;
  }
  base::Error err;
  bool removed = false;
  while (directory_bytes_ + bytes > limit && !entries_.empty()) {
    err = RemoveEntry(config_.directory, entries_.front().name);
    // Leaves the loop without returning, so that entries already removed are still noted and
    // reported below.
    if (err) break;
    directory_bytes_ -= entries_.front().bytes;
    entries_.pop_front();
    removed = true;
  }
  if (removed) {
    NoteDirectoryTime();
    recorder_->RecordQuarantineDirectoryBytes(directory_bytes_);
  }
  return err;
}

void Quarantine::NoteDirectoryTime() {
  struct stat st{};
  // If stat fails, the zero time will not match a real one, and the next MakeRoom that lacks space
  // scans again.
  directory_time_ = ::stat(config_.directory.c_str(), &st) == 0 ? st.st_mtim : std::timespec{};
}

void Quarantine::Drop(std::string_view cause, uint64_t count, const base::Error& err) {
  for (uint64_t i = 0; i < count; ++i) recorder_->RecordQuarantineDropped(cause);
  uint64_t dropped = 0;
  {
    std::lock_guard lock(log_mu_);
    Warned& warned = warned_[cause];
    warned.dropped += count;
    const auto now = steady_clock::now();
    // Drops in between add up: after a warning at 0 s, five drops within the minute stay silent,
    // and one at 70 s logs 6. The logged flag lets the first warning through whatever the clock
    // reads.
    if (warned.logged && now - warned.last < kWarningInterval) return;
    warned.logged = true;
    warned.last = now;
    dropped = std::exchange(warned.dropped, 0);
  }
  logger::Fields fields{{"cause", cause}, {"directory", config_.directory}, {"dropped", dropped}};
  if (err) fields.emplace_back("error", err);
  logger::Warning("failed to keep refused documents in quarantine", std::move(fields));
}

}  // namespace quarantine
