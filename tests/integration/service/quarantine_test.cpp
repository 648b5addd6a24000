// The quarantine through the built service: every document answered 204 or 205 is kept byte for
// byte with its reason, within the directory's limit, at no cost to the answers when the
// directory cannot take it, and a replay after the cause is fixed brings the documents ashore.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"
#include "components/http_server/testing/request.h"
#include "internal/quarantine/directory.h"
#include "tests/integration/service/service_fixture.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kMeasurementsPath[] = "/v1.0/TrainSystemsMonitoringDataMeasurements";
constexpr char kCountersPath[] = "/v1.0/TrainSystemsMonitoringDataPerformanceCounters";
constexpr char kEventsPath[] = "/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents";
constexpr char kOpenEventsPath[] = "/v1.0/TrainSystemsMonitoringEventSynchronisation";

// ReplacedAll replaces every occurrence of from.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Undecodable is a body of about size bytes that is not JSON: its object never closes.
std::string Undecodable(int n, size_t size) {
  return fmt::format(R"({{"n": {}, "pad": "{}")", n, std::string(size, 'x'));
}

class QuarantineTest : public ServiceFixture {
 protected:
  QuarantineTest() { KeepIn(QuarantineDir(), 64); }

  fs::path QuarantineDir() const { return dir_ / "quarantine"; }

  // KeepIn configures the quarantine, for the next start.
  void KeepIn(const fs::path& directory, int size_limit_in_mb) {
    extra_config_ = fmt::format("quarantine:\n  directory: {}\n  size_limit_in_mb: {}\n",
                                directory.string(), size_limit_in_mb);
  }

  // Metric gives the value of the series in the metrics endpoint, -1 when it is not there.
  double Metric(const std::string& series) {
    const std::string text = http_server::testing::Request(metrics_port_, {"GET", "/metrics"}).body;
    for (const std::string& line : SplitLines(text)) {
      if (line.starts_with(series + " ")) return std::atof(line.c_str() + series.size() + 1);
    }
    return -1;
  }

  // Kept gives the entries of the directory, oldest first.
  std::vector<quarantine::Entry> Kept(const fs::path& directory) {
    std::vector<quarantine::Entry> entries;
    auto listed = quarantine::ListEntries(directory.string());
    EXPECT_TRUE(listed.has_value()) << listed.error().Text();
    if (!listed) return entries;
    for (const quarantine::StoredEntry& stored : *listed) {
      auto entry = quarantine::ReadEntry(directory.string(), stored.name);
      EXPECT_TRUE(entry.has_value()) << entry.error().Text();
      if (entry) entries.push_back(std::move(*entry));
    }
    return entries;
  }

  // CountedBytes is what the files of the directory take as the service counts them, in whole
  // units of the disk's space.
  static uintmax_t CountedBytes(const fs::path& directory) {
    uintmax_t bytes = 0;
    for (const auto& file : fs::directory_iterator(directory)) {
      bytes += quarantine::DiskBytes(file.file_size(), 0);
    }
    return bytes;
  }

  // AllocatedBytes is what the files of the directory take of the disk, as the file system
  // says.
  static uintmax_t AllocatedBytes(const fs::path& directory) {
    uintmax_t bytes = 0;
    for (const auto& file : fs::directory_iterator(directory)) {
      struct stat st{};
      if (::stat(file.path().c_str(), &st) == 0)
        bytes += static_cast<uintmax_t>(st.st_blocks) * 512;
    }
    return bytes;
  }

  // Replay runs the service's replay of the directory against the running service, with the
  // service's configuration, and gives its exit status and its output.
  std::pair<int, std::string> Replay(const fs::path& directory) {
    base::testing::ChildProcess replay(
        {TOVRI_VEXA_BINARY, "-config", (dir_ / "config.yml").string(), "-replay",
         directory.string()},
        base::testing::SanitizerEnvironment(), dir_.Path());
    const int status = replay.Wait(120s);
    return {status, replay.Output()};
  }

  const std::string kept_total_ = "quarantine_entries_kept_total";
};

// Each kind of refused document, at each endpoint, is kept whole with the reason that was
// logged; the valid ones are not.
TEST_F(QuarantineTest, EachRefusedDocumentIsKeptByteForByteWithItsReason) {
  struct Row {
    std::string name;
    std::string path;
    std::string body;
    int status;
    std::string reason;  // the kept reason starts with it; empty: not kept
  };
  const std::string measurements = SampleDocument("measurements");
  const std::string counters = SampleDocument("counters");
  const std::string events = SampleDocument("events");
  const std::string open_events = SampleDocument("openevents");
  const std::vector<Row> rows = {
      {"not JSON", kMeasurementsPath, "{\r\n\"a\": \"\xff\xfe\"\r\n", 204,
       "invalid request json: "},
      {"not JSON", kCountersPath, "[", 204, "invalid request json: "},
      {"a rule broken", kEventsPath,
       Replaced(events, R"("rollingStockNumber": "4711")", R"("rollingStockNumber": "")"), 204,
       "received invalid request: "},
      {"a rule broken", kOpenEventsPath,
       Replaced(open_events, R"("rollingStockNumber": "4711")", R"("rollingStockNumber": "")"), 204,
       "received invalid request: "},
      {"a counter that is no number", kCountersPath,
       Replaced(counters, R"("counterValue": "2051")", R"("counterValue": "12a")"), 204,
       "unable to parse invalid counter value type: "},
      {"a position that is no number", kEventsPath,
       Replaced(events, R"("latitude": "52.520008")", R"("latitude": "north")"), 204,
       "failed to parse GPS latitude as float: "},
      {"an unknown pelkan model", kMeasurementsPath,
       ReplacedAll(measurements, "PELKAN_A", "PELKAN_Z"), 205, ""},
      {"valid", kMeasurementsPath, measurements, 200, ""},
      {"valid", kCountersPath, counters, 200, ""},
      {"valid", kEventsPath, events, 200, ""},
      {"valid", kOpenEventsPath, open_events, 200, ""},
  };
  std::vector<const Row*> refused;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " at " + row.path);
    ASSERT_EQ(Post(row.path, row.body), row.status) << service_->Output();
    if (row.status != 200) refused.push_back(&row);
  }
  ASSERT_TRUE(Eventually([&] { return Metric(kept_total_) == refused.size(); }, 20s))
      << service_->Output();
  std::vector<quarantine::Entry> kept = Kept(QuarantineDir());
  ASSERT_EQ(kept.size(), refused.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const Row& row = *refused[i];
    SCOPED_TRACE(row.name + " at " + row.path);
    EXPECT_EQ(kept[i].endpoint, row.path);
    EXPECT_EQ(kept[i].answer, row.status);
    EXPECT_TRUE(kept[i].body == row.body) << kept[i].body;
    EXPECT_TRUE(kept[i].reason.starts_with(row.reason)) << kept[i].reason;
    // The reason is the one that the service logged for the document: its error, as the text
    // form quotes it.
    const std::string error =
        "error=\"" + ReplacedAll(kept[i].reason.substr(row.reason.size()), "\"", "\\\"") + "\"";
    EXPECT_NE(service_->Output().find(error), std::string::npos) << error;
    EXPECT_LE(kept[i].received, std::chrono::system_clock::now());
    EXPECT_GT(kept[i].received, std::chrono::system_clock::now() - 5min);
  }
  EXPECT_EQ(Metric(R"(quarantine_directory_bytes)"), CountedBytes(QuarantineDir()));
}

// A stream of refusals through a small directory keeps the newest entries within its limit;
// the oldest go first.
TEST_F(QuarantineTest, TheBoundHoldsUnderAStreamOfRefusals) {
  KeepIn(QuarantineDir(), 1);
  Relaunch();
  constexpr int kDocuments = 200;  // 16 KiB each, three times the limit
  for (int i = 0; i < kDocuments; ++i) {
    ASSERT_EQ(Post(kCountersPath, Undecodable(i, 16 * 1024)), 204);
  }
  ASSERT_TRUE(Eventually([&] { return Metric(kept_total_) == kDocuments; }, 60s))
      << Metric(kept_total_) << " kept\n"
      << service_->Output();
  constexpr uintmax_t kLimit = 1024 * 1024;
  // The limit bounds what the directory takes of the disk.
  EXPECT_LE(AllocatedBytes(QuarantineDir()), kLimit);
  EXPECT_LE(CountedBytes(QuarantineDir()), kLimit);
  EXPECT_EQ(Metric("quarantine_directory_bytes"), CountedBytes(QuarantineDir()));
  std::vector<quarantine::Entry> kept = Kept(QuarantineDir());
  // A limit's worth (an entry takes six units of the disk's space: 1 MiB holds 42), and exactly
  // the newest documents, in order.
  ASSERT_GE(kept.size(), 40u);
  const int first = kDocuments - static_cast<int>(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_TRUE(kept[i].body == Undecodable(first + static_cast<int>(i), 16 * 1024))
        << "entry " << i << " is not document " << first + i;
  }
}

// A directory that cannot be written, or a disk that is full, costs the entries: every answer
// stays what it was, the dropped entries are counted, the warning comes once, and the service
// serves on.
TEST_F(QuarantineTest, AnUnwritableOrFullDirectoryCostsTheEntriesNotTheAnswers) {
  struct Row {
    std::string name;
    fs::path directory;
    bool some_kept;
  };
  // A regular file where the directory's parent should be: nothing can be made there.
  std::ofstream(dir_ / "file") << "not a directory";
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
  std::vector<Row> rows = {{"unwritable", dir_ / "file" / "quarantine", false}};
  if (mounted) {
    rows.push_back({"a full disk", small / "quarantine", true});
  } else {
    std::cerr << "no tmpfs could be mounted (not root?): the full disk is not tried\n";
  }
  constexpr int kDocuments = 10;  // 16 KiB each: a 64 KiB disk takes three or four
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KeepIn(row.directory, 64);
    Relaunch();
    const size_t lines_before = service_->Lines().size();
    for (int i = 0; i < kDocuments; ++i) {
      EXPECT_EQ(Post(kCountersPath, Undecodable(i, 16 * 1024)), 204);
    }
    EXPECT_EQ(Post(kMeasurementsPath, SampleDocument("measurements")), 200);
    const std::string dropped = R"(quarantine_entries_dropped_total{cause="write_failed"})";
    EXPECT_TRUE(Eventually(
        [&] {
          return std::max(Metric(kept_total_), 0.0) + std::max(Metric(dropped), 0.0) == kDocuments;
        },
        20s))
        << service_->Output();
    EXPECT_GE(Metric(dropped), row.some_kept ? 1 : kDocuments);
    if (row.some_kept) {
      EXPECT_GE(Metric(kept_total_), 1);
    }
    EXPECT_EQ(http_server::testing::Request(ingest_port_, {"GET", "/livez"}).status, 200);
    int warnings = 0;
    const std::vector<std::string> lines = service_->Lines();
    for (size_t i = lines_before; i < lines.size(); ++i) {
      if (lines[i].find("failed to keep refused documents in quarantine") != std::string::npos) {
        ++warnings;
      }
    }
    EXPECT_EQ(warnings, 1) << service_->Output();
  }
  if (mounted) {
    service_->Signal(SIGTERM);
    EXPECT_EQ(service_->Wait(60s), 0) << service_->Output();
    service_.reset();
    umount2(small.c_str(), MNT_DETACH);
  }
}

// Documents refused for a pelkan model that the service does not know reach the broker once the
// model is configured and the quarantine replayed: each entry is answered 200 and removed, and
// the broker gets each message once. An entry still refused stays, and the exit status says so.
TEST_F(QuarantineTest, AReplayAfterTheModelIsAddedBringsTheDocumentsAshoreOnce) {
  const std::string measurements = SampleDocument("measurements");
  const std::vector<int64_t> sequences = {101, 102, 103};
  for (int64_t sequence : sequences) {
    ASSERT_EQ(Post(kMeasurementsPath,
                   WithSequence(ReplacedAll(measurements, "PELKAN_A", "PELKAN_B"), sequence)),
              205)
        << service_->Output();
  }
  ASSERT_EQ(
      Post(kMeasurementsPath, WithSequence(ReplacedAll(measurements, "PELKAN_A", "PELKAN_C"), 104)),
      205);
  ASSERT_TRUE(Eventually([&] { return Metric(kept_total_) == 4; }, 20s)) << service_->Output();
  EXPECT_TRUE(PrintedMessages(peer_->Output()).empty()) << peer_->Output();

  pelkan_models_.push_back("PELKAN_B");
  Relaunch();
  auto [status, output] = Replay(QuarantineDir());
  EXPECT_EQ(status, 1) << output;
  std::vector<std::string> lines = SplitLines(output);
  ASSERT_EQ(lines.size(), 5u) << output;
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(lines[i].ends_with(": 200, removed")) << lines[i];
  EXPECT_TRUE(lines[3].ends_with(": 205, kept")) << lines[3];
  EXPECT_EQ(lines[4], "replayed 4 entries: removed 3, kept 1, skipped 0");

  // The one still refused is the only entry: the service kept no second one of it.
  std::vector<quarantine::Entry> kept = Kept(QuarantineDir());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].body.find("PELKAN_C"), std::string::npos);
  EXPECT_EQ(Metric(kept_total_), 0);

  std::map<int64_t, int> received;
  EXPECT_TRUE(Eventually(
      [&] {
        received.clear();
        for (const PrintedMessage& m : PrintedMessages(peer_->Output())) ++received[m.sequence];
        return received.size() >= sequences.size();
      },
      20s))
      << peer_->Output();
  EXPECT_EQ(received, (std::map<int64_t, int>{{101, 1}, {102, 1}, {103, 1}})) << peer_->Output();
}

}  // namespace
}  // namespace service
