// Quarantine: keeps refused documents in a directory of bounded size, written by a thread of
// its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "components/base/error.h"
#include "components/metrics/quarantine_recorder.h"
#include "internal/quarantine/causes.h"
#include "internal/quarantine/config.h"
#include "internal/quarantine/directory.h"
#include "internal/quarantine/keeper.h"

namespace quarantine {

// kDefaultQueueBytes bounds what the writer's queue holds in memory.
inline constexpr size_t kDefaultQueueBytes = 8 * 1024 * 1024;
// kDefaultStopTimeout bounds how long Stop goes on writing what is queued.
inline constexpr std::chrono::seconds kDefaultStopTimeout{5};
// kWarningInterval is the least time between two warnings of one cause.
inline constexpr std::chrono::minutes kWarningInterval{1};

// Options tune a quarantine. A value.
struct Options {
  // queue_bytes bounds the entries held in memory, queued or being written, each counted with
  // its body, endpoint and reason and a small overhead. An entry that does not fit is dropped
  // ("queue_full"), unless nothing is held: then it is taken alone, so that any body that the
  // limit admits can be kept.
  size_t queue_bytes = kDefaultQueueBytes;
  // stop_timeout bounds how long Stop goes on writing queued entries (an entry already being
  // written is finished); what is still queued then is dropped ("shutdown").
  std::chrono::steady_clock::duration stop_timeout = kDefaultStopTimeout;
  // before_write, when set, is called on the writer thread before each entry is written: a seam
  // through which a test holds the writer.
  std::function<void()> before_write;
};

// Quarantine is the Keeper that writes every entry that it takes into the configured directory
// (directory.h), from a bounded queue read by one writer thread of its own, started on
// construction. Before each entry it removes the oldest entries until the new one fits within
// the size limit, so that the directory never passes it; an entry larger than the limit, or
// whose body the server did not read, is dropped ("too_large"). An entry that cannot be written (a
// full disk, an unwritable directory) is dropped ("write_failed"); nothing of it is left. Every
// drop is counted, and logged as a warning at most once per kWarningInterval for each cause. At its
// start the writer scans the directory (made when missing): the entries there count against the
// limit, and leftovers of a crash are removed; when that fails, it tries again at the next entry.
// An entry that another process (a replay) removes is noticed by the change of the directory's time
// the next time the writer must make room, and until then still counted.
//
// Thread-safe: Keep from any thread; Stop from the owner alone. The writer thread alone touches
// the disk and the members below marked so.
class Quarantine final : public Keeper {
 public:
  // The recorder must outlive the quarantine. The configuration should have passed Check.
  Quarantine(Config config, metrics::QuarantineRecorder& recorder, Options options);
  Quarantine(Config config, metrics::QuarantineRecorder& recorder)
      : Quarantine(std::move(config), recorder, Options{}) {}
  // The end of a quarantine is its Stop.
  ~Quarantine() override;
  Quarantine(const Quarantine&) = delete;
  Quarantine& operator=(const Quarantine&) = delete;

  // Keep queues the entry for the writer, or drops and counts it: "too_large" for a body over
  // the limit, "queue_full", and "shutdown" after Stop. It takes a lock that the writer holds
  // only to take an entry off the queue; it never waits for the disk.
  void Keep(Entry entry) override;

  // Stop takes no more entries, writes the queued ones for at most the options' stop_timeout
  // (the entry being written then is finished first), drops the rest and joins the writer.
  // Later calls do nothing.
  void Stop();

  // HeldBytes is what the entries held in memory count against the queue's bound.
  size_t HeldBytes() const;

 private:
  // Warned is what is logged of one cause: when last, and the drops since.
  struct Warned {
    std::chrono::steady_clock::time_point last;
    bool logged = false;
    uint64_t dropped = 0;
  };

  // HeldSize is what the entry counts against the queue's bound.
  static size_t HeldSize(const Entry& entry);
  uint64_t Limit() const;
  // Run is the writer thread: the scan at its start, then the queue until Stop.
  void Run();
  // Write, Scan, MakeRoom and NoteDirectoryTime run on the writer thread alone.
  void Write(Entry entry);
  base::Error Scan();
  // MakeRoom removes the oldest entries until bytes more fit within the limit.
  base::Error MakeRoom(uint64_t bytes);
  void NoteDirectoryTime();
  // Drop counts count entries dropped for the cause and logs a warning unless one of the cause
  // was logged less than kWarningInterval ago; any thread.
  void Drop(std::string_view cause, uint64_t count = 1, const base::Error& err = {});

  // Read-only after construction.
  const Config config_;
  metrics::QuarantineRecorder* const recorder_;
  const Options options_;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // signalled on a new entry and on Stop
  std::deque<Entry> queue_;     // guarded by mu_
  size_t held_bytes_ = 0;       // guarded by mu_; the queue's and the entry being written's
  bool stopping_ = false;       // guarded by mu_
  std::chrono::steady_clock::time_point stop_deadline_;  // guarded by mu_; set by Stop

  std::mutex log_mu_;
  std::map<std::string_view, Warned> warned_;  // guarded by log_mu_; by cause

  bool scanned_ = false;             // writer thread
  std::deque<StoredEntry> entries_;  // writer thread; the directory's entries, oldest first
  uint64_t directory_bytes_ = 0;     // writer thread; the sum of entries_' bytes
  uint64_t next_sequence_ = 1;       // writer thread
  std::timespec directory_time_{};   // writer thread; the directory's time after its last
                                     // change by the writer

  std::jthread writer_;  // last: it runs on everything above
};

}  // namespace quarantine
