/*
 * Drives a Quarantine against real temporary directories and checks what it leaves on disk, what
 * it reports to its recorder and what it logs. Entries go in through Keep on the test's thread and
 * are written by another thread, so a test first stops the writer, polls a condition or holds the
 * writer in its before_write hook, and looks at results after that. The directory is then read
 * back through ListEntries and ReadEntry, and the sizes found there are compared with the
 * recorder's figures. The cases cover round trips, eviction, refused entries, the bounded queue,
 * start-up over existing files, shutdown and a full disk.
 */
#include "internal/quarantine/quarantine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/base/testing/temporary_directory.h"
#include "components/logger/testing/captured_log.h"
#include "internal/quarantine/metadata.h"
#include "internal/quarantine/testing/counting_recorder.h"

namespace quarantine {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr auto kWaitBound = 30s;  // far beyond what a loaded machine needs; ends a stuck test
// The time is 09:30:00.123 UTC on 18 December 2026, which the file names below spell
// 20261218T093000.123Z. It holds whole milliseconds, and the round-trip test compares it for
// equality.
const std::chrono::system_clock::time_point kReceived =
    std::chrono::sys_days{std::chrono::December / 18 / 2026} + 9h + 30min + 123ms;

Entry EntryOf(std::string body, int answer = 204) {
  return Entry{.endpoint = "/v1.0/TrainSystemsMonitoringDataMeasurements",
               .answer = answer,
               .reason = "invalid document",
               .received = kReceived,
               .body = std::move(body),
               .body_unread = false};
}

// Gate holds the writer in before_write until it is opened.
class Gate {
 public:
  // The hook captures this, so a Gate must be declared before the Quarantine that uses it, to
  // outlive it. The wait is bounded: when a failed ASSERT leaves a test without Open, the writer
  // goes on after kWaitBound instead of hanging the run.
  std::function<void()> Hook() {
    return [this] {
      std::unique_lock lock(mu_);
      // The arrival is counted before the wait, so WaitEntered can return while the writer is
      // still held. One condition variable serves both directions, hence notify_all on both sides.
      ++entered_;
      cv_.notify_all();
      cv_.wait_for(lock, kWaitBound, [this] { return open_; });
    };
  }
  // WaitEntered waits until the writer has come to the gate n times.
  bool WaitEntered(int n = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWaitBound, [&] { return entered_ >= n; });
  }
  void Open() {
    std::lock_guard lock(mu_);
    // Nothing closes the gate again: entries that reach the hook later pass without waiting.
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;    // guarded by mu_
  bool open_ = false;  // guarded by mu_
};

// WaitFor polls the condition, which the writer makes true, within kWaitBound.
template <typename Pred>
bool WaitFor(Pred pred) {
  // The predicate runs once per millisecond or so and may have side effects; the shutdown test
  // calls Keep in it.
  for (auto end = std::chrono::steady_clock::now() + kWaitBound;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms)) {
    if (pred()) return true;
  }
  // One last look after the deadline, so that a thread held up during its sleep does not report a
  // condition that has since come true as missed.
  return pred();
}

// A directory that cannot be listed marks the test as failed but gives an empty list, so callers
// need no check of their own.
std::vector<StoredEntry> Listed(const fs::path& dir) {
  auto listed = ListEntries(dir.string());
  EXPECT_TRUE(listed.has_value()) << listed.error().Text();
  return listed ? *listed : std::vector<StoredEntry>{};
}

uint64_t BytesOf(const std::vector<StoredEntry>& entries) {
  uint64_t bytes = 0;
  for (const StoredEntry& e : entries) bytes += e.bytes;
  return bytes;
}

// The bodies come in the order of ListEntries. An entry that cannot be read fails the test and is
// left out, so the result can be shorter than the listing.
std::vector<std::string> Bodies(const fs::path& dir) {
  std::vector<std::string> bodies;
  for (const StoredEntry& e : Listed(dir)) {
    auto entry = ReadEntry(dir.string(), e.name);
    EXPECT_TRUE(entry.has_value()) << entry.error().Text();
    if (entry) bodies.push_back(entry->body);
  }
  return bodies;
}

// Warnings gives the "dropped" counts of the drop warnings of the cause.
std::vector<uint64_t> Warnings(const logger::CapturedLog& log, std::string_view cause) {
  // One element stands for one logged line, so ElementsAre(1u) claims two things: a single warning
  // was logged, and it reported one drop.
  std::vector<uint64_t> dropped;
  for (const logger::Entry& e : log.Entries(logger::Level::kWarning)) {
    if (e.message != "failed to keep refused documents in quarantine") continue;
    if (logger::FieldText(e, "cause") != cause) continue;
    for (const logger::Field& f : e.fields) {
      if (f.key == "dropped") dropped.push_back(std::get<uint64_t>(f.value));
    }
  }
  return dropped;
}

class QuarantineTest : public ::testing::Test {
 protected:
  // The fixture names the directory "q" but does not create it; a test that needs files there
  // before the Quarantine starts must create it itself.
  Config ConfigOf(int64_t limit) { return {.directory = dir_.Path() / "q", .size_limit = limit}; }
  fs::path Dir() const { return dir_.Path() / "q"; }

  base::testing::TemporaryDirectory dir_;
  testing::CountingRecorder recorder_;
  logger::CapturedLog log_{logger::Level::kWarning};
};

TEST_F(QuarantineTest, KeepsEachBodyByteForByteWithItsMetadata) {
  // The explicit length 4 matters: the literal starts with a NUL, so without it the string would
  // be empty. The third body holds an invalid UTF-8 sequence and the fourth mixes line endings, so
  // any text conversion on the way would show.
  const std::string bodies[] = {
      "",
      std::string("\0\x01\xff\xfe", 4),
      "{\"invalid\": \xc3\x28}",
      "line one\r\nline two\n",
      std::string(70000, 'x'),  // larger than a warning line keeps
  };
  Quarantine q(ConfigOf(1 << 20), recorder_);
  int answer = 204;
  for (const std::string& body : bodies) {
    Entry entry = EntryOf(body, answer);
    entry.reason = "reason of " + std::to_string(body.size());
    entry.endpoint = "/v1.0/endpoint/" + std::to_string(answer);
    q.Keep(std::move(entry));
    // The answers run 204, 205, 204, 205, 204, so metadata swapped between neighbours would be
    // noticed. The reading loop below starts again from 204 to follow the same sequence.
    answer = answer == 204 ? 205 : 204;
  }
  q.Stop();

  const std::vector<StoredEntry> listed = Listed(Dir());
  // This has to be an ASSERT: the loop indexes bodies by the listing's size and would run past the
  // array if more entries were found.
  ASSERT_EQ(listed.size(), std::size(bodies));
  answer = 204;
  for (size_t i = 0; i < listed.size(); ++i) {
    auto read = ReadEntry(Dir().string(), listed[i].name);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(read->body, bodies[i]);
    EXPECT_EQ(read->answer, answer);
    EXPECT_EQ(read->endpoint, "/v1.0/endpoint/" + std::to_string(answer));
    EXPECT_EQ(read->reason, "reason of " + std::to_string(bodies[i].size()));
    EXPECT_EQ(read->received, kReceived);
    answer = answer == 204 ? 205 : 204;
  }
  EXPECT_EQ(recorder_.Kept(), std::size(bodies));
  EXPECT_THAT(recorder_.Dropped(), IsEmpty());
  EXPECT_EQ(recorder_.DirectoryBytes(), BytesOf(listed));
  EXPECT_THAT(log_.Entries(), IsEmpty());
}

TEST_F(QuarantineTest, OldestGoFirstAndTheLimitHoldsUnderAStream) {
  // Ten entries of two files, each in one unit of the disk's space, and a little more.
  constexpr int64_t kLimit = 10 * 2 * kAllocationBytes + 1000;
  constexpr int kEntries = 60;
  uint64_t largest_on_disk = 0;
  // The hook samples the directory on the writer thread before a write. The variable has no lock,
  // so the test's own thread reads it after Stop and not earlier.
  Options options{
      .before_write = [&] { largest_on_disk = std::max(largest_on_disk, BytesOf(Listed(Dir()))); }};
  Quarantine q(ConfigOf(kLimit), recorder_, options);
  for (int i = 0; i < kEntries; ++i) q.Keep(EntryOf(std::to_string(i) + std::string(400, '.')));
  q.Stop();

  const std::vector<StoredEntry> listed = Listed(Dir());
  // The hook runs before a write, so the state after the last write has to be measured here.
  largest_on_disk = std::max(largest_on_disk, BytesOf(listed));
  EXPECT_LE(largest_on_disk, kLimit);
  EXPECT_LE(recorder_.LargestDirectoryBytes(), kLimit);
  EXPECT_EQ(recorder_.DirectoryBytes(), BytesOf(listed));
  // What is left is the newest entries, in order, and as much as fits.
  const std::vector<std::string> bodies = Bodies(Dir());
  ASSERT_GT(bodies.size(), 1u);
  for (size_t i = 0; i < bodies.size(); ++i) {
    // With ten entries left, index 0 must be body 60 - 10 + 0 = "50..." and index 9 must be
    // "59...".
    EXPECT_EQ(bodies[i], std::to_string(kEntries - bodies.size() + i) + std::string(400, '.'));
  }
  // Nothing was evicted without need: one more entry of the same size would not fit. Ten entries
  // take 20 units, and an eleventh would make 22 against a limit of 20 units and 1000 bytes.
  EXPECT_GT(BytesOf(listed) + listed.front().bytes, kLimit);
  // An entry evicted later still counts as kept and not as dropped, so all 60 appear here.
  EXPECT_EQ(recorder_.Kept(), kEntries);
  EXPECT_THAT(recorder_.Dropped(), IsEmpty());
}

TEST_F(QuarantineTest, AnEntryOverTheLimitOrWithoutItsBodyIsDroppedAndRemovesNothing) {
  // A small entry takes two units of the disk's space, and fits.
  constexpr int64_t kLimit = 3 * kAllocationBytes;
  struct Case {
    std::string name;
    size_t body;
    bool unread;
  };
  // The first body is over the limit by itself. The second is 50 bytes under it, so the space for
  // its metadata is what takes it over. The third would fit by size, and its body_unread flag
  // alone gets it dropped, under the same cause.
  const Case cases[] = {
      {"the body alone", kLimit + 1, false},
      {"the body with its metadata", kLimit - 50, false},
      {"a body that the server did not read", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TemporaryDirectory dir;
    testing::CountingRecorder recorder;
    // The directory and recorder are new for each case, but the log belongs to the fixture and
    // would carry the previous case's warning over.
    log_.Clear();
    Quarantine q({.directory = dir.Path().string(), .size_limit = kLimit}, recorder);
    q.Keep(EntryOf("small"));
    Entry large = EntryOf(std::string(c.body, 'x'));
    large.body_unread = c.unread;
    q.Keep(std::move(large));
    q.Stop();
    EXPECT_EQ(recorder.Kept(), 1u);
    EXPECT_EQ(recorder.Dropped(kCauseTooLarge), 1u);
    // The small entry must survive: evicting for a large entry that cannot fit anyway would lose
    // it for nothing.
    EXPECT_THAT(Bodies(dir.Path()), ElementsAre("small"));
    EXPECT_THAT(Warnings(log_, kCauseTooLarge), ElementsAre(1u));
  }
}

TEST_F(QuarantineTest, AFullQueueDropsWithoutWaitingForTheWriter) {
  struct Case {
    std::string name;
    size_t queue_bytes;
    size_t body;
    int entries;
    uint64_t kept;
  };
  // In the first case 10 KiB held and 10 KiB queued fit in 25 KiB, and a third would make 30, so
  // two of five are kept. In the second, 4 KiB exceeds the 1 KiB bound but is taken while nothing
  // is held; the other two are refused.
  const Case cases[] = {
      // The first is held by the writer, the second queued, the rest do not fit.
      {"within the bound", 25 << 10, 10 << 10, 5, 2},
      // An entry larger than the bound is taken when nothing is held, and alone.
      {"an entry larger than the bound", 1 << 10, 4 << 10, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TemporaryDirectory dir;
    testing::CountingRecorder recorder;
    log_.Clear();
    Gate gate;
    Quarantine q({.directory = dir.Path().string(), .size_limit = 1 << 20}, recorder,
                 {.queue_bytes = c.queue_bytes, .before_write = gate.Hook()});
    q.Keep(EntryOf(std::string(c.body, '0')));
    // From here the writer is stuck in the hook with the first entry, so no space is freed between
    // the following calls and the drop counts are exact.
    ASSERT_TRUE(gate.WaitEntered());
    for (int i = 1; i < c.entries; ++i) q.Keep(EntryOf(std::string(c.body, '0' + i)));
    EXPECT_EQ(recorder.Dropped(kCauseQueueFull), c.entries - c.kept);
    // The 1024 bytes allow for what an entry holds besides its body. The bound is 25600 in the
    // first case and 4096 + 1024 = 5120 in the second.
    EXPECT_LE(q.HeldBytes(), std::max(c.queue_bytes, c.body + 1024));
    EXPECT_THAT(Warnings(log_, kCauseQueueFull), ElementsAre(1u));  // once a minute at most
    gate.Open();
    q.Stop();
    EXPECT_EQ(recorder.Kept(), c.kept);
    EXPECT_EQ(Listed(dir.Path()).size(), c.kept);
    EXPECT_EQ(q.HeldBytes(), 0u);
  }
}

TEST_F(QuarantineTest, AnUnwritableDirectoryCostsTheEntriesOnly) {
  std::ofstream(dir_ / "file") << "not a directory";
  // The first path lies below a regular file and cannot be created; the second is the file itself.
  // Both fail for root too, which permission bits would not ensure.
  const fs::path cases[] = {dir_ / "file" / "quarantine", dir_ / "file"};
  for (const fs::path& directory : cases) {
    SCOPED_TRACE(directory.string());
    testing::CountingRecorder recorder;
    log_.Clear();
    Quarantine q({.directory = directory.string(), .size_limit = 1 << 20}, recorder);
    for (int i = 0; i < 3; ++i) q.Keep(EntryOf("body"));
    q.Stop();
    EXPECT_EQ(recorder.Kept(), 0u);
    EXPECT_EQ(recorder.Dropped(kCauseWriteFailed), 3u);
    EXPECT_THAT(Warnings(log_, kCauseWriteFailed), ElementsAre(1u));
    std::vector<std::string> errors;
    for (const logger::Entry& e : log_.Entries(logger::Level::kWarning)) {
      errors.push_back(logger::FieldText(e, "error"));
    }
    EXPECT_THAT(errors, Each(Not(IsEmpty())));
  }
}

TEST_F(QuarantineTest, StartCountsTheEntriesThereAndRemovesLeftovers) {
  fs::create_directory(Dir());
  // Puts a complete entry in place with the same functions that the tests read with, and returns
  // its size on disk, from which the limit below is computed.
  auto put = [&](uint64_t sequence, const std::string& body) {
    const Entry entry = EntryOf(body);
    const std::string name = EntryName(sequence, kReceived);
    auto written = WriteEntry(Dir().string(), name, EncodeMetadata(entry), body);
    EXPECT_TRUE(written.has_value());
    return written ? *written : 0;
  };
  const uint64_t oldest = put(5, "oldest");
  const uint64_t newer = put(7, "newer");
  std::ofstream(Dir() / "000000000009-20261218T093000.123Z.body.tmp") << "half";
  std::ofstream(Dir() / "000000000008-20261218T080000.000Z.body") << "no metadata";
  std::ofstream(Dir() / "notes.txt") << "an operator's file";
  // A single entry is kept, so the hook sees the directory size as the start-up scan left it,
  // before anything is evicted.
  uint64_t at_start = 0;
  // Room for two entries of this size: the new one takes the oldest's place.
  Quarantine q(ConfigOf(static_cast<int64_t>(oldest + newer + 10)), recorder_,
               {.before_write = [&] { at_start = recorder_.DirectoryBytes(); }});
  q.Keep(EntryOf("latest"));
  q.Stop();

  EXPECT_EQ(at_start, oldest + newer);
  EXPECT_THAT(Bodies(Dir()), ElementsAre("newer", "latest"));
  // The new entry follows the highest complete one, 7. The leftovers numbered 8 and 9 do not push
  // the sequence further.
  EXPECT_EQ(Listed(Dir()).back().sequence, 8u);
  EXPECT_FALSE(fs::exists(Dir() / "000000000009-20261218T093000.123Z.body.tmp"));
  EXPECT_FALSE(fs::exists(Dir() / "000000000008-20261218T080000.000Z.body"));
  EXPECT_TRUE(fs::exists(Dir() / "notes.txt"));
  EXPECT_EQ(recorder_.DirectoryBytes(), BytesOf(Listed(Dir())));
}

TEST_F(QuarantineTest, AnEntryThatAReplayRemovedMakesRoomBeforeAnyOtherGoes) {
  // The limit is exactly three entries with one-byte bodies, so a fourth fits only if one of them
  // is gone.
  const uint64_t entry_bytes = DiskBytes(EncodeMetadata(EntryOf("a")).size(), 1);
  Quarantine q(ConfigOf(static_cast<int64_t>(3 * entry_bytes)), recorder_);
  for (const char* body : {"a", "b", "c"}) q.Keep(EntryOf(body));
  // Stop cannot serve here, since the writer is needed again for "d"; the test polls until all
  // three are on disk.
  ASSERT_TRUE(WaitFor([&] { return recorder_.Kept() == 3; }));
  const std::vector<StoredEntry> listed = Listed(Dir());
  ASSERT_EQ(listed.size(), 3u);
  ASSERT_FALSE(RemoveEntry(Dir().string(), listed[1].name));
  // The directory's time moves in coarse ticks; move it on as a later tick would.
  struct stat st{};
  ASSERT_EQ(::stat(Dir().c_str(), &st), 0);
  // The access time stays and the modification time moves on by one second. Otherwise the removal
  // of "b" could share a tick with the writer's own last change and look like no change at all.
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Dir().c_str(), times, 0), 0);
  q.Keep(EntryOf("d"));
  q.Stop();

  // A writer still counting "b" would have evicted "a" to make room for "d".
  EXPECT_THAT(Bodies(Dir()), ElementsAre("a", "c", "d"));
  EXPECT_EQ(recorder_.DirectoryBytes(), 3 * entry_bytes);
}

TEST_F(QuarantineTest, StopWritesWhatIsQueuedWithinItsBound) {
  struct Case {
    std::string name;
    std::chrono::seconds stop_timeout;
    uint64_t kept;
  };
  const Case cases[] = {
      {"within the bound", kDefaultStopTimeout, 3},
      // Past the bound, the entry being written is finished and the queued ones dropped.
      {"past the bound", 0s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TemporaryDirectory dir;
    testing::CountingRecorder recorder;
    Gate gate;
    Quarantine q(
        {.directory = dir.Path().string(), .size_limit = 1 << 20}, recorder,
        {.queue_bytes = 4 << 10, .stop_timeout = c.stop_timeout, .before_write = gate.Hook()});
    for (const char* body : {"a", "b", "c"}) q.Keep(EntryOf(body));
    ASSERT_TRUE(gate.WaitEntered());
    // Stop blocks while the gate is closed, so it needs its own thread. The jthread is declared
    // last and is therefore joined before q and gate are destroyed, also when an ASSERT returns
    // early.
    std::jthread stopper([&] { q.Stop(); });
    // An entry too large for the queue is refused "queue_full" until Stop has begun, and
    // "shutdown" from then on.
    ASSERT_TRUE(WaitFor([&] {
      q.Keep(EntryOf(std::string(64 << 10, 'l')));
      return recorder.Dropped(kCauseShutdown) > 0;
    }));
    // The gate stays closed until Stop is known to have begun. Opened earlier, the writer could
    // empty the queue first, and the 0s case would keep more than one entry.
    gate.Open();
    stopper.join();
    EXPECT_EQ(recorder.Kept(), c.kept);
    EXPECT_EQ(Listed(dir.Path()).size(), c.kept);
    // The extra 1 is the large entry that ended the polling. The first case gives 3 - 3 + 1 = 1,
    // the second 3 - 1 + 1 = 3.
    EXPECT_EQ(recorder.Dropped(kCauseShutdown), 3 - c.kept + 1);
  }
}

// TmpfsTest gives a file system of 1 MiB, mounted for the test and unmounted after it.
class TmpfsTest : public QuarantineTest {
 protected:
  void SetUp() override {
    fs::create_directory(Disk());
    // Mounting needs privileges that a test run may lack, so a refusal skips the test instead of
    // failing it.
    if (::mount("tmpfs", Disk().c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, hence the flag. MNT_DETACH detaches the mount even
    // if something still uses it, before dir_ is destroyed.
    if (mounted_) ::umount2(Disk().c_str(), MNT_DETACH);
  }
  fs::path Disk() const { return dir_.Path() / "disk"; }

  bool mounted_ = false;
};

TEST_F(TmpfsTest, AFullDiskCostsTheEntriesThatDoNotFitOnly) {
  const fs::path directory = Disk() / "quarantine";
  {
    // Five bodies of 300 KiB need 1500 KiB on a 1 MiB disk, so at most three fit. The size limit
    // of 64 MiB is out of reach, which leaves the disk as the cause of failure. The block's end
    // destroys q, which finishes the writing without a call to Stop.
    Quarantine q({.directory = directory.string(), .size_limit = 64 << 20}, recorder_);
    for (int i = 0; i < 5; ++i) q.Keep(EntryOf(std::string(300 << 10, '0' + i)));
    q.Keep(EntryOf("small"));
  }
  EXPECT_GE(recorder_.Dropped(kCauseWriteFailed), 1u);
  EXPECT_EQ(recorder_.Kept() + recorder_.Dropped(kCauseWriteFailed), 6u);
  const std::vector<std::string> bodies = Bodies(directory);
  ASSERT_EQ(bodies.size(), recorder_.Kept());
  EXPECT_EQ(bodies.back(), "small");  // the writer goes on after the disk was full
  // A failed write must take its partial file with it, or that file would go on using up the disk.
  for (const auto& f : fs::directory_iterator(directory)) {
    EXPECT_NE(f.path().extension(), ".tmp") << f.path();
  }
  EXPECT_EQ(recorder_.DirectoryBytes(), BytesOf(Listed(directory)));
  EXPECT_THAT(Warnings(log_, kCauseWriteFailed), ElementsAre(1u));
}

}  // namespace
}  // namespace quarantine
