/*
 * Runs the writer against real files in a temporary directory and reads names, contents and
 * permission bits back from disk. The clock is a fake that moves only when a test advances it, so
 * the stamp in a rotated file's name is known in advance. Rotation happens inside Write on the
 * calling thread, but deletion runs on the writer's own thread, so tests that depend on deletions
 * call WaitIdle before they list the directory.
 */
#include "components/logging_setup/rotating_file_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/base/testing/temporary_directory.h"

namespace logging_setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// An upper bound only: WaitIdle returns as soon as the cleanup thread is idle.
constexpr auto kWait = milliseconds(10000);

// 2025-07-10T12:35:28.123Z
const system_clock::time_point kStart = sys_days{2025y / July / 10} + 12h + 35min + 28s + 123ms;

// Read by the test thread during a rotation and by the cleanup thread when it works out the age
// cutoff, hence the atomic tick count.
class FakeClock {
 public:
  system_clock::time_point Now() const {
    return system_clock::time_point(system_clock::duration(now_.load()));
  }
  void Advance(system_clock::duration d) { now_ += d.count(); }
  // The returned function keeps a pointer to this clock, so the clock must outlive the writer.
  // Here it is a fixture member, while the writers are locals of the test bodies.
  RotatingFileWriter::Clock Fn() {
    return [this] { return Now(); };
  }

 private:
  std::atomic<system_clock::rep> now_{kStart.time_since_epoch().count()};
};

class RotatingFileWriterTest : public ::testing::Test {
 protected:
  // A sorted set, so the order in which the directory lists its entries does not matter.
  std::set<std::string> Names(const fs::path& dir) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  // A missing file reads as an empty string, just like an empty one.
  static std::string Content(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The mask drops the file type bits and keeps permissions, set-id and sticky bits.
  static mode_t Mode(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  static std::string Line(char c) { return std::string(59, c) + "\n"; }  // 60 bytes

  base::testing::TemporaryDirectory dir_{"rotating_writer"};
  FakeClock clock_;
};

TEST_F(RotatingFileWriterTest, CreatesDirectoriesAndFileOwnerOnlyAndAppends) {
  fs::path file = dir_ / "a" / "b" / "app.log";
  {
    RotatingFileWriter writer(file.string(), 1000, clock_.Fn());
    EXPECT_TRUE(writer.Write("one\n"));
  }
  EXPECT_EQ(Mode(dir_ / "a"), 0755u);
  EXPECT_EQ(Mode(dir_ / "a" / "b"), 0755u);
  EXPECT_EQ(Mode(file), 0600u);
  {
    // A second writer on the same path finds the 4-byte file and must append to it, not rotate or
    // empty it: 4 + 4 bytes is far below 1000.
    RotatingFileWriter writer(file.string(), 1000, clock_.Fn());
    EXPECT_TRUE(writer.Write("two\n"));
  }
  EXPECT_EQ(Content(file), "one\ntwo\n");
}

TEST_F(RotatingFileWriterTest, RotatesBeforeExceedingLimitAndKeepsThreeNewest) {
  fs::path file = dir_ / "app.log";
  RotatingFileWriter writer(file.string(), 120, clock_.Fn());
  ASSERT_TRUE(writer.Write(Line('a')));
  ASSERT_TRUE(writer.Write(Line('b')));  // exactly at the limit: no rotation yet
  EXPECT_THAT(Names(dir_.Path()), ElementsAre("app.log"));
  // Differs from the 0600 of a newly created file, so the check after the rotation can tell
  // carried-over permissions from the default.
  fs::permissions(file, fs::perms(0640));

  // 120 + 60 bytes would pass the limit of 120, so both earlier lines move aside together. No
  // WaitIdle is needed before the listing: a single rotated file of age zero is kept whenever the
  // cleanup runs.
  ASSERT_TRUE(writer.Write(Line('c')));  // rotation 1 at 12:35:28.123
  EXPECT_THAT(Names(dir_.Path()),
              UnorderedElementsAre("app.log", "app-2025-07-10T12-35-28.123.log"));
  EXPECT_EQ(Content(dir_ / "app-2025-07-10T12-35-28.123.log"), Line('a') + Line('b'));
  EXPECT_EQ(Content(file), Line('c'));
  EXPECT_EQ(Mode(file), 0640u) << "the new file takes the old one's permissions";

  // Three more rotations; the second of them in the same millisecond as the first.
  ASSERT_TRUE(writer.Write(Line('d')));
  // The name ending in 28.123 is taken by rotation 1, so BackupName steps on to 28.124.
  ASSERT_TRUE(writer.Write(Line('e')));  // rotation 2, same clock reading
  clock_.Advance(1s);
  ASSERT_TRUE(writer.Write(Line('f')));
  ASSERT_TRUE(writer.Write(Line('g')));  // rotation 3 at 12:35:29.123
  clock_.Advance(1s);
  ASSERT_TRUE(writer.Write(Line('h')));
  ASSERT_TRUE(writer.Write(Line('i')));  // rotation 4 at 12:35:30.123
  // Four rotated files have been made by now. The cleanup sorts them by stamp and drops the fourth
  // newest, 28.123.
  ASSERT_TRUE(writer.WaitIdle(kWait));
  EXPECT_THAT(Names(dir_.Path()), UnorderedElementsAre("app.log", "app-2025-07-10T12-35-28.124.log",
                                                       "app-2025-07-10T12-35-29.123.log",
                                                       "app-2025-07-10T12-35-30.123.log"));
  EXPECT_EQ(Content(dir_ / "app-2025-07-10T12-35-28.124.log"), Line('c') + Line('d'));
  EXPECT_EQ(Content(file), Line('i'));
}

TEST_F(RotatingFileWriterTest, SkipsEntryLargerThanLimit) {
  fs::path file = dir_ / "app.log";
  RotatingFileWriter writer(file.string(), 60, clock_.Fn());
  ASSERT_TRUE(writer.Write(Line('a')));
  // 61 bytes can never fit into 60, so Write refuses before it touches the file; a rotation here
  // would only push the good line aside.
  EXPECT_FALSE(writer.Write(std::string(61, 'x')));
  ASSERT_TRUE(writer.WaitIdle(kWait));
  EXPECT_THAT(Names(dir_.Path()), ElementsAre("app.log"));
  EXPECT_EQ(Content(file), Line('a'));
}

TEST_F(RotatingFileWriterTest, RotatesExistingFullFileOnOpen) {
  fs::path file = dir_ / "app.log";
  std::ofstream(file) << Line('a');
  RotatingFileWriter writer(file.string(), 100, clock_.Fn());
  // 60 existing bytes plus 60 new ones pass the limit of 100, so the file is renamed without first
  // being opened for appending.
  ASSERT_TRUE(writer.Write(Line('b')));
  EXPECT_EQ(Content(file), Line('b'));
  EXPECT_EQ(Content(dir_ / "app-2025-07-10T12-35-28.123.log"), Line('a'));
}

// With the clock at 12:35:28.123 on 10 July, the cutoff is the same time on 9 July: the file
// stamped .122 is 1 ms too old and goes, the one stamped .124 stays. The other three names fail
// the match on stamp, prefix or extension, so their age is not looked at.
TEST_F(RotatingFileWriterTest, DeletesRotatedFilesOlderThanADayOnFirstOpen) {
  for (const char* name :
       {"app-2025-07-09T12-35-28.122.log", "app-2025-07-09T12-35-28.124.log", "app-notastamp.log",
        "other-2020-01-01T00-00-00.000.log", "app-2020-01-01T00-00-00.000.txt"}) {
    std::ofstream(dir_ / name) << "x";
  }
  RotatingFileWriter writer((dir_ / "app.log").string(), 100, clock_.Fn());
  ASSERT_TRUE(writer.Write("x\n"));
  ASSERT_TRUE(writer.WaitIdle(kWait));
  EXPECT_THAT(
      Names(dir_.Path()),
      UnorderedElementsAre("app.log", "app-2025-07-09T12-35-28.124.log", "app-notastamp.log",
                           "other-2020-01-01T00-00-00.000.log", "app-2020-01-01T00-00-00.000.txt"));
}

TEST_F(RotatingFileWriterTest, FailedWriteIsRetriedWithNextEntry) {
  fs::path blocker = dir_ / "logs";
  std::ofstream(blocker) << "a file where the directory should be";
  fs::path file = blocker / "app.log";
  RotatingFileWriter writer(file.string(), 100, clock_.Fn());
  // The parent is a regular file, so looking up the path fails with an error other than "not
  // found" and nothing is created. The writer stays without an open file, which makes the next
  // Write start over.
  EXPECT_FALSE(writer.Write("lost\n"));
  fs::remove(blocker);
  EXPECT_TRUE(writer.Write("kept\n"));
  EXPECT_EQ(Content(file), "kept\n");
}

TEST_F(RotatingFileWriterTest, EntriesNeverContinueACutLine) {
  // A line cut off earlier (by a crash, say) is ended before the first entry.
  fs::path file = dir_ / "app.log";
  std::ofstream(file) << "whole\ncut";
  {
    RotatingFileWriter writer(file.string(), 1000, clock_.Fn());
    // Opening the file reads its last byte, the "t" of "cut", and so a line feed goes out before
    // the entry.
    EXPECT_TRUE(writer.Write("first\n"));
  }
  EXPECT_EQ(Content(file), "whole\ncut\nfirst\n");

  // A write that the file-size limit stops part-way is taken back.
  fs::remove(file);
  RotatingFileWriter writer(file.string(), 1000, clock_.Fn());
  ASSERT_TRUE(writer.Write(Line('a')));
  struct sigaction ignore{};
  struct sigaction saved{};
  // Going past the file-size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, write fails with an error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again afterwards. With 60 bytes in the
  // file, 40 of the next 60 fit; then write fails and the file is cut back to 60.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, so that the process-wide limit and signal handling are
  // restored first.
  const bool cut_write = writer.Write(Line('b'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(cut_write);
  EXPECT_TRUE(writer.Write(Line('c')));
  EXPECT_EQ(Content(file), Line('a') + Line('c'));
}

TEST_F(RotatingFileWriterTest, OnlyARegularFileIsWritten) {
  fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "must stay\n";
  fs::path link = dir_ / "link.log";
  fs::create_symlink(victim, link);
  fs::path dangling = dir_ / "dangling.log";
  fs::create_symlink(dir_ / "nowhere.txt", dangling);
  fs::path fifo = dir_ / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {link, dangling, fifo, dir_.Path()}) {
    // A limit of 10 bytes would also move a regular file aside before this write.
    for (uint64_t limit : {uint64_t{1000}, uint64_t{10}}) {
      RotatingFileWriter writer(path.string(), limit, clock_.Fn());
      // The 6-byte entry fits both limits, so the refusal comes from the kind of file at the path,
      // not from the size of the entry.
      EXPECT_FALSE(writer.Write("entry\n")) << path;
    }
  }
  EXPECT_EQ(Content(victim), "must stay\n");
  // Opening the dangling link with creation allowed would have made this target.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(RotatingFileWriterTest, ConcurrentWritersNeverInterleaveLines) {
  fs::path file = dir_ / "app.log";
  RotatingFileWriter writer(file.string(), 2000, clock_.Fn());
  {
    // The threads join when this scope ends, so every write is done before WaitIdle is called.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&writer, t] {
        for (int n = 0; n < 200; ++n) {
          std::string text = "t" + std::to_string(t) + "-" + std::to_string(n) + "-";
          writer.Write(text + std::string(49 - text.size(), 'x') + "\n");
        }
      });
    }
  }
  ASSERT_TRUE(writer.WaitIdle(kWait));
  // 800 lines of 50 bytes at 40 lines per file fill 20 files; the cleanup leaves three rotated
  // ones beside app.log.
  EXPECT_EQ(Names(dir_.Path()).size(), 4u);
  const std::regex line_re(R"(t\d-\d+-x+)");
  for (const auto& name : Names(dir_.Path())) {
    std::istringstream in(Content(dir_ / name));
    for (std::string l; std::getline(in, l);) {
      EXPECT_EQ(l.size(), 49u) << name;
      // The whole line must match, so a piece of another thread's line inside it would show even
      // if the length happened to be right.
      EXPECT_TRUE(std::regex_match(l, line_re)) << name << ": " << l;
    }
  }
}

}  // namespace
}  // namespace logging_setup
