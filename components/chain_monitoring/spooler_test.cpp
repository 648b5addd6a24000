/*
 * Exercises the spooler against real files, with failures provoked through the system rather than
 * through mocks. The fixture creates a spool directory and a separate temporary directory, points
 * TMPDIR at the latter and captures the log, so that a test can compare file contents, error
 * texts, log entries and leftovers. Most tests configure a spooler and call Flush directly; those
 * about the task use Start and wait for its wait group before looking at results. The last fixture
 * test holds a flush open to show that recording continues meanwhile.
 */
#include "components/chain_monitoring/spooler.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/base/testing/temporary_directory.h"
#include "components/chain_monitoring/spool_file.h"
#include "components/chain_monitoring/testing/blocking_metric.h"
#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"

namespace chain_monitoring {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing file reads as an empty string, so a test that must tell the two apart checks for
// existence first.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// FileSizeLimit limits the size of the files that this process writes while it lives, so that
// writing beyond the limit fails (with SIGXFSZ ignored, as "File too large").
class FileSizeLimit {
 public:
  // On failure Ok() stays false, and a test must check it before relying on the limit. The limit
  // covers the whole process, so keep the object's scope small.
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    saved_ok_ = true;
    // The default action of SIGXFSZ ends the process; ignoring it lets the write return EFBIG
    // instead.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    small.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  // Restores the limit before the signal handler; in the other order, a write in between could
  // still exceed the limit and end the process.
  ~FileSizeLimit() {
    if (!saved_ok_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
  // Set once saved_ holds the real limits, so that the destructor never installs the zeroed
  // initial value.
  bool saved_ok_ = false;
  bool ok_ = false;
};

// Gives each test its own directories, log capture and unconfigured spooler.
class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "spool");
    fs::create_directory(dir_ / "tmp");
    // Saved before the change below. The optional keeps an unset variable apart from an empty one,
    // so TearDown can restore either state.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    SetTmpDir(dir_ / "tmp");
  }
  void TearDown() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  static void SetTmpDir(const fs::path& path) { ::setenv("TMPDIR", path.c_str(), 1); }

  Config MakeConfig(std::string service, std::string file_name = "") {
    Config c;
    c.service = std::move(service);
    c.spool_directory = (dir_ / "spool").string();
    c.spool_file_name = std::move(file_name);
    // Short enough that a test of the task does not sit through the 5 s default.
    c.flush_interval = 10ms;
    return c;
  }

  base::testing::TemporaryDirectory dir_{"spooler_test"};
  std::optional<std::string> old_tmpdir_;
  logger::CapturedLog log_{logger::Level::kDebug};
  // Declared last and so destroyed first, while the log capture and the directories still exist.
  Spooler spooler_;
};

TEST_F(SpoolerTest, ConfigureAndStartErrors) {
  EXPECT_EQ(spooler_.Configure(nullptr).Text(), "config cannot be nil");
  base::WaitGroup wg;
  // The null configuration above was not kept, so Start still finds none.
  EXPECT_EQ(spooler_.Start(base::Context::Background(), &wg).Text(), "configuration not set");
  // Covers an empty name, a blank and a comma. The last two also act as separators in spool lines,
  // as in "Ingest-A multi,rate FromRS_VEXA,measurements_v1_POST_200 42".
  for (const char* service : {"", "Ingest A", "a,b"}) {
    Config c = MakeConfig(service);
    EXPECT_EQ(spooler_.Configure(&c).Text(),
              std::string("empty or invalid service name '") + service + "'");
  }
  EXPECT_EQ(spooler_.GetService(), kServicePlaceholder) << "failures keep no config";
  Config good = MakeConfig("ingest");
  ASSERT_FALSE(spooler_.Configure(&good));
  EXPECT_EQ(spooler_.GetService(), "ingest");
  Config bad = MakeConfig("in gest");
  EXPECT_TRUE(spooler_.Configure(&bad));
  EXPECT_EQ(spooler_.GetService(), "ingest") << "a failed configure keeps the old one";
  // The configuration is checked before the wait group, so this error appears only once a valid,
  // enabled one is held.
  EXPECT_EQ(spooler_.Start(base::Context::Background(), nullptr).Text(), "waitgroup not provided");
}

TEST_F(SpoolerTest, DisabledStartsNothing) {
  Config c = MakeConfig("ingest");
  c.is_disabled = true;
  ASSERT_FALSE(spooler_.Configure(&c));
  base::WaitGroup wg;
  EXPECT_FALSE(spooler_.Start(base::Context::Background(), &wg));
  wg.Wait();  // returns at once: no task was added
  EXPECT_TRUE(fs::is_empty(dir_ / "spool"));
}

TEST_F(SpoolerTest, FlushTaskWritesBothFilesUntilTheContextEnds) {
  // Counted under the placeholder; the expected content below shows it under "Ingest-A", next to a
  // metric recorded after Configure.
  auto early = spooler_.Rate("FromRS_VEXA", "measurements_v1_POST_200");  // before configuration
  ASSERT_NE(early, nullptr);
  early->IncrementBy(42);
  Config c = MakeConfig("Ingest-A");
  ASSERT_FALSE(spooler_.Configure(&c));
  spooler_.Rate("ToZELK_AMQP", "counters_sent_ok")->Increment();
  spooler_.Rate("ToZELK_AMQP", "counters_sent_nok");  // never counted: no line

  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  base::WaitGroup wg;
  ASSERT_FALSE(spooler_.Start(ctx, &wg));
  // The file name is the service in lower case, while the prefix inside the file keeps its case.
  const fs::path metrics = dir_ / "spool" / "ingest-a.txt";
  const fs::path stats = dir_ / "spool" / "ingest-a_stats.txt";
  // Polls for at most 500 times 10 ms, about 5 s. Both files are awaited because a flush moves the
  // metrics file first and the stats file after it.
  for (int i = 0; i < 500 && !(fs::exists(metrics) && fs::exists(stats)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  cancel();
  // Once the task has ended no flush can replace a file or create a temporary one, so the checks
  // below see a settled state.
  wg.Wait();

  ASSERT_TRUE(fs::exists(metrics));
  std::string content = ReadFile(metrics);
  std::vector<std::string> lines;
  std::stringstream in(content);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "<<<murel_generic_metrics>>>");
  // The header has to stay first, so sorting begins at the second line; the test does not depend
  // on the order of the metrics.
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "<<<murel_generic_metrics>>>",
                       "Ingest-A multi,rate FromRS_VEXA,measurements_v1_POST_200 42",
                       "Ingest-A multi,rate ToZELK_AMQP,counters_sent_ok 1",
                   }));
  // Checked on the raw content, since std::getline gives the same lines whether or not the last
  // one ends in a newline.
  EXPECT_EQ(content.back(), '\n');
  // No stat was added, which leaves the two header lines alone.
  EXPECT_EQ(ReadFile(stats), "<<<stats>>>\nFORMAT=MLF1\n");
  // Exactly mode 0600: no rights for group or others.
  EXPECT_EQ(fs::status(metrics).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "temporary files are moved or removed";

  bool stopping_logged = false;
  for (const auto& e : log_.Take()) {
    stopping_logged |= e.message == "Stopping Chain Monitoring spooler";
  }
  EXPECT_TRUE(stopping_logged);
}

TEST_F(SpoolerTest, SpoolFileNames) {
  struct Case {
    std::string file_name, metrics, stats;
  };
  const Case cases[] = {
      {"", "ingest-a.txt", "ingest-a_stats.txt"},
      {"my spool", "ingest-a.txt", "ingest-a_stats.txt"},
      {"custom", "custom.txt", "custom_stats.txt"},
  };
  for (const auto& c : cases) {
    // The first two cases expect the same file names, so leftovers of one would let the next pass
    // without writing anything.
    fs::remove_all(dir_ / "spool");
    fs::create_directory(dir_ / "spool");
    Spooler spooler;
    Config cfg = MakeConfig("Ingest-A", c.file_name);
    ASSERT_FALSE(spooler.Configure(&cfg));
    ASSERT_FALSE(spooler.Flush()) << c.file_name;
    EXPECT_TRUE(fs::exists(dir_ / "spool" / c.metrics)) << c.file_name;
    EXPECT_TRUE(fs::exists(dir_ / "spool" / c.stats)) << c.file_name;
    EXPECT_EQ(ReadFile(dir_ / "spool" / c.metrics), "<<<murel_generic_metrics>>>\n");
  }
}

// Each setting here is one that Start replaces by a default: a file name with a blank, a zero
// interval and a missing directory. The aggregation interval is left as Config makes it.
TEST_F(SpoolerTest, StartAnnouncesDefaults) {
  Config c = MakeConfig("Ingest-A", "my spool");
  c.flush_interval = {};
  c.spool_directory = (dir_ / "missing").string();
  ASSERT_FALSE(spooler_.Configure(&c));
  EXPECT_EQ(spooler_.SpoolDirectory(), kDefaultSpoolDirectory);
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  base::WaitGroup wg;
  ASSERT_FALSE(spooler_.Start(ctx, &wg));
  // Stopped well before the first flush, due after 5 s, so the log holds only the start and stop
  // messages and nothing is written to the default directory.
  spooler_.Stop();
  wg.Wait();
  std::vector<std::string> debug;
  for (const auto& e : log_.Take()) {
    if (e.level == logger::Level::kDebug) debug.push_back(e.message);
  }
  // The order is fixed: Start logs its lines before it launches the task, and the task logs its
  // own on the way out.
  EXPECT_EQ(debug, (std::vector<std::string>{
                       "Starting Chain Monitoring spooler",
                       "Using service name ingest-a as spool file name",
                       "Using default value 5s as flush interval",
                       "Using default value 1m0s as aggregation interval",
                       "Using default spool directory /var/lib/check_mk_agent/spool",
                       "Stopping Chain Monitoring spooler",
                   }));
}

TEST_F(SpoolerTest, RepeatedFlushErrorIsLoggedOnceAtErrorLevel) {
  Config c = MakeConfig("ingest");
  ASSERT_FALSE(spooler_.Configure(&c));
  const std::string create_error = "failed to create temporary generic metrics spool file";

  // A TMPDIR that does not exist makes creating the temporary file fail, which is the first step
  // of a flush that can.
  SetTmpDir(dir_ / "gone");
  EXPECT_EQ(spooler_.Flush().Text(), create_error);
  EXPECT_EQ(spooler_.Flush().Text(), create_error);
  SetTmpDir(dir_ / "tmp");
  EXPECT_FALSE(spooler_.Flush());  // success clears the remembered error
  SetTmpDir(dir_ / "gone");
  EXPECT_EQ(spooler_.Flush().Text(), create_error);

  std::vector<std::pair<logger::Level, std::string>> got;
  for (const auto& e : log_.Take()) {
    std::string error_field;
    for (const auto& f : e.fields) {
      if (f.key == "error") error_field = std::get<std::string>(f.value);
    }
    // The repeated error is logged as the bare message without an error field, so its entry ends
    // at the bar.
    got.emplace_back(e.level, e.message + "|" + error_field);
  }
  std::vector<std::pair<logger::Level, std::string>> want = {
      {logger::Level::kError, "Failed to flush Chain Monitoring data|" + create_error},
      {logger::Level::kDebug, create_error + "|"},
      {logger::Level::kError, "Failed to flush Chain Monitoring data|" + create_error},
  };
  EXPECT_EQ(got, want);
}

TEST_F(SpoolerTest, MissingSpoolDirectoryFailsTheMove) {
  Config c = MakeConfig("ingest");
  ASSERT_FALSE(spooler_.Configure(&c));
  // Removed after Configure, which shows that the directory is looked up at flush time.
  fs::remove_all(dir_ / "spool");
  // The configured directory vanished, so the flush falls back to the default one, which this
  // test needs to be missing as well.
  if (fs::exists(std::string(kDefaultSpoolDirectory))) GTEST_SKIP() << "default directory exists";
  EXPECT_EQ(spooler_.Flush().Text(),
            "failed to move or copy temporary generic metrics spool file to spool directory");
  // The temporary file must not stay behind when the move fails.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(SpoolerTest, FailedWriteKeepsThePreviousFile) {
  Store& store = spooler_.GetStore();
  // Twenty metrics make the file much longer than the 64 bytes allowed below.
  for (int i = 0; i < 20; ++i) store.Rate("ingest", "Metric_" + std::to_string(i), "")->Increment();
  Config c = MakeConfig("ingest");
  ASSERT_FALSE(spooler_.Configure(&c));
  ASSERT_FALSE(spooler_.Flush());
  const fs::path metrics = dir_ / "spool" / "ingest.txt";
  std::string complete = ReadFile(metrics);

  // Raises the counter from 1 to 2, so a file that was replaced would differ from the saved
  // content; without this the comparison below could not fail.
  store.Rate("ingest", "Metric_0", "")->Increment();
  base::Error err;
  {
    FileSizeLimit limit(64);  // filling the temporary file fails
    ASSERT_TRUE(limit.Ok());
    err = spooler_.Flush();
  }

  // The "flush: " prefix marks an error that surfaced when buffered lines were written out at
  // closing; the next test gets "write: " from a single line too long for the buffer.
  EXPECT_EQ(err.Text(), "failed to write temporary generic metrics spool file: flush: " +
                            std::string(std::strerror(EFBIG)));
  EXPECT_EQ(ReadFile(metrics), complete);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(SpoolerTest, TempFileKeepsItsFirstWriteError) {
  auto file = TempFile::Create("sticky");
  ASSERT_TRUE(file);
  file->WriteLine("first");
  ASSERT_FALSE(file->Err());
  base::Error first;
  {
    FileSizeLimit limit(64);
    ASSERT_TRUE(limit.Ok());
    file->WriteLine(std::string(5000, 'x'));  // longer than the buffer: written at once
    first = file->Err();
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Text(), "write: " + std::string(std::strerror(EFBIG)));

  // The limit is gone, so this line would be written; the file keeps its first error instead.
  file->WriteLine("later");
  EXPECT_TRUE(file->Err().Same(first));
  EXPECT_TRUE(file->Close().Same(first));
  EXPECT_TRUE(file->Close().Same(first));  // closing again changes nothing
  // Read after Close, because a line still in the buffer would not show up in the file.
  EXPECT_EQ(ReadFile(file->Path()).find("later"), std::string::npos);
}

// A rename cannot cross file systems, so with the source in /dev/shm and the target normally on
// another one, the copy has to do the work.
TEST(SpoolFileTest, MoveCopiesAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system";
  base::testing::TemporaryDirectory src_dir("spool_src", "/dev/shm");
  base::testing::TemporaryDirectory dst_dir("spool_dst", "/tmp");
  fs::path src = src_dir / "a.txt";
  fs::path dst = dst_dir / "b.txt";
  std::ofstream(src) << "line\n";
  // The old content is longer than the new 5 bytes, so a copy that did not truncate the target
  // would leave its tail behind.
  std::ofstream(dst) << "old content that is longer\n";
  // An Error converts to true on failure, so false means that the file arrived.
  EXPECT_FALSE(MoveOrCopyFile(src, dst));
  EXPECT_EQ(ReadFile(dst), "line\n");
  EXPECT_TRUE(MoveOrCopyFile(src.string() + ".none", dst.string()));
}

TEST(SpoolFileTest, Timestamp) {
  using namespace std::chrono;
  // The 999 ms must be cut off, not rounded up to second 10. The single-digit parts check the zero
  // padding, and the unchanged hour shows that no local time zone is applied.
  sys_time<milliseconds> t = sys_days{year{2024} / 3 / 5} + 7h + 8min + 9s + 999ms;
  EXPECT_EQ(GetChainMonitoringTimestamp(t), "2024-03-05 07:08:09");
}

// A flush reads the store's values and writes its files with no lock held that recording
// takes: while a metric's value read holds a flush open, requests go on being counted.
TEST_F(SpoolerTest, RecordingGoesOnWhileAFlushIsHeldOpen) {
  Config c = MakeConfig("ingest");
  ASSERT_FALSE(spooler_.Configure(&c));
  auto blocking = std::make_shared<BlockingMetric>();
  spooler_.GetStore().Add("ingest", blocking);
  std::future<base::Error> flushed =
      std::async(std::launch::async, [&] { return spooler_.Flush(); });
  // Waits until the flush is inside the metric's value read; counting earlier could finish before
  // the flush had begun and prove nothing.
  ASSERT_TRUE(blocking->Entered(10s));

  // Runs on its own thread so that a recording blocked by the flush shows as a timeout in the
  // assertion below.
  std::future<uint64_t> counted = std::async(std::launch::async, [&] {
    auto rate = spooler_.Rate("FromRS_VEXA", "counters_v1_POST_204");
    rate->Increment();
    return rate->GetValue();
  });
  ASSERT_EQ(counted.wait_for(10s), std::future_status::ready) << "recording waited for the flush";
  EXPECT_EQ(counted.get(), 1u);
  EXPECT_EQ(spooler_.GetService(), "ingest");
  // Confirms that the flush was still held while the counting finished; this has to come before
  // Release.
  EXPECT_EQ(flushed.wait_for(0s), std::future_status::timeout);

  blocking->Release();
  ASSERT_EQ(flushed.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(flushed.get());
  // The flush wrote what it took before the new metric came.
  EXPECT_EQ(ReadFile(dir_ / "spool" / "ingest.txt"),
            "<<<murel_generic_metrics>>>\ningest gauge Blocking 1\n");
  // The second flush takes a new snapshot and so includes the rate. Blocking comes first because
  // the store sorts a check's metrics by title.
  ASSERT_FALSE(spooler_.Flush());
  EXPECT_EQ(ReadFile(dir_ / "spool" / "ingest.txt"),
            "<<<murel_generic_metrics>>>\ningest gauge Blocking 1\n"
            "ingest multi,rate FromRS_VEXA,counters_v1_POST_204 1\n");
}

}  // namespace
}  // namespace chain_monitoring
