/*
 * Tests the entry files in a real temporary directory: their exact names and metadata text,
 * listing and scanning, reading, removing, and a write that fails half way. Put goes the writer's
 * way, from EntryName through EncodeMetadata to WriteEntry, while PutFile plants files that a
 * finished write would not leave. Files then shows what is on the disk and Names what a listing
 * gave, so that a test can hold one against the other. Each test has a directory of its own, so
 * their order does not matter.
 */
#include "internal/quarantine/directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/base/testing/temporary_directory.h"
#include "internal/quarantine/metadata.h"

namespace quarantine {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Whole milliseconds, because the metadata keeps no finer part of the time: with microseconds the
// instant read back would differ from this one.
const std::chrono::system_clock::time_point kReceived =
    std::chrono::sys_days{std::chrono::December / 18 / 2026} + 9h + 30min + 123ms;

Entry EntryOf(std::string body, std::string reason = "invalid document") {
  return Entry{.endpoint = "/v1.0/TrainSystemsMonitoringDataMeasurements",
               .answer = 204,
               .reason = std::move(reason),
               .received = kReceived,
               .body = std::move(body),
               .body_unread = false};
}

// Put writes the entry as the writer does and gives its name.
std::string Put(const fs::path& dir, uint64_t sequence, const Entry& entry) {
  std::string name = EntryName(sequence, entry.received);
  auto written = WriteEntry(dir.string(), name, EncodeMetadata(entry), entry.body);
  // EXPECT and not ASSERT, as GoogleTest's fatal assertions return without a value and so need a
  // void function.
  EXPECT_TRUE(written.has_value()) << written.error().Text();
  return name;
}

// Opening the stream empties a file that is already there, so a test can overwrite an entry's
// metadata. The temporary stream closes at the end of the statement, and the data can be read
// right after.
void PutFile(const fs::path& path, const std::string& data) { std::ofstream(path) << data; }

// Sorted, since directory_iterator gives the names in no set order. Subdirectories are listed too.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(dir)) files.push_back(f.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

// The metadata file is what operators read and a replay relies on: its form is fixed.
TEST(DirectoryTest, WritesTheBodyAndItsMetadataBesideIt) {
  base::testing::TemporaryDirectory dir;
  // The explicit length carries the body past its inner NUL: 13 characters and the literal's
  // closing NUL make the 14 bytes that "size" must show.
  const std::string body("{\"sets\":[\0\xff]}", 14);
  Entry entry = EntryOf(body, "bad \xff byte");
  entry.answer = 205;
  const std::string name = Put(dir.Path(), 42, entry);

  EXPECT_EQ(name, "000000000042-20261218T093000.123Z");
  EXPECT_THAT(Files(dir.Path()), ElementsAre(name + ".body", name + ".json"));
  std::ifstream metadata(dir / (name + ".json"));
  std::string text((std::istreambuf_iterator<char>(metadata)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "{\n"
            "  \"endpoint\": \"/v1.0/TrainSystemsMonitoringDataMeasurements\",\n"
            "  \"answer\": 205,\n"
            "  \"reason\": \"bad \xef\xbf\xbd byte\",\n"
            "  \"received\": \"2026-12-18T09:30:00.123Z\",\n"
            "  \"size\": 14\n"
            "}\n");
  auto read = ReadEntry(dir.Path().string(), name);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(read->body, body);
  EXPECT_EQ(read->endpoint, entry.endpoint);
  EXPECT_EQ(read->answer, 205);
  // The reason comes back changed, since its byte 0xff was replaced on writing; the body above is
  // exact because it has a file of its own.
  EXPECT_EQ(read->reason, "bad \xef\xbf\xbd byte");
  EXPECT_EQ(read->received, kReceived);
}

TEST(DirectoryTest, ScanRemovesWhatACrashLeftAndListChangesNothing) {
  base::testing::TemporaryDirectory dir;
  // Written as 7, 5, 10, so that the order of writing cannot pass for the order by name. Without
  // the zero padding, 10 would sort before 5.
  const std::string newer = Put(dir.Path(), 7, EntryOf("newer"));
  const std::string older = Put(dir.Path(), 5, EntryOf("older"));
  const std::string ten = Put(dir.Path(), 10, EntryOf("ten sorts after nine"));
  PutFile(dir / "000000000009-20261218T093000.123Z.json.tmp", "{");
  PutFile(dir / "000000000008-20261218T093000.123Z.body", "a body without metadata");
  PutFile(dir / "000000000006-20261218T093000.123Z.json", "metadata without a body");
  PutFile(dir / "notes.txt", "an operator's file");
  const std::vector<std::string> before = Files(dir.Path());

  auto listed = ListEntries(dir.Path().string());
  ASSERT_TRUE(listed.has_value()) << listed.error().Text();
  EXPECT_THAT(Names(*listed), ElementsAre(older, newer, ten));
  // Even the leftovers must stay after a listing, since a .tmp file may belong to a write that the
  // service has under way.
  EXPECT_EQ(Files(dir.Path()), before);

  auto scanned = ScanDirectory(dir.Path().string());
  ASSERT_TRUE(scanned.has_value()) << scanned.error().Text();
  EXPECT_THAT(Names(*scanned), ElementsAre(older, newer, ten));
  EXPECT_EQ((*scanned)[0].sequence, 5u);
  // Each file counts in whole units of the disk's space.
  EXPECT_EQ((*scanned)[0].bytes, DiskBytes(fs::file_size(dir / (older + ".json")),
                                           fs::file_size(dir / (older + ".body"))));
  // Both files are far below 4096 bytes, the body having 5, so each takes one unit: 8192 bytes
  // together.
  EXPECT_EQ((*scanned)[0].bytes, 2 * kAllocationBytes);
  // The leftovers numbered 6, 8 and 9 are gone, while notes.txt, which is not named like an
  // entry's file, stays.
  EXPECT_THAT(Files(dir.Path()),
              ElementsAre(older + ".body", older + ".json", newer + ".body", newer + ".json",
                          ten + ".body", ten + ".json", "notes.txt"));
}

TEST(DirectoryTest, ScanMakesAMissingDirectory) {
  base::testing::TemporaryDirectory dir;
  // Two levels are missing, so the parent must be made as well.
  auto scanned = ScanDirectory((dir / "a" / "quarantine").string());
  ASSERT_TRUE(scanned.has_value()) << scanned.error().Text();
  EXPECT_TRUE(scanned->empty());
  EXPECT_TRUE(fs::is_directory(dir / "a" / "quarantine"));
}

TEST(DirectoryTest, ReadGivesOnlyWholeEntries) {
  base::testing::TemporaryDirectory dir;
  const std::string name = Put(dir.Path(), 1, EntryOf("twelve bytes"));
  const std::string cut = Put(dir.Path(), 2, EntryOf("twelve bytes"));
  fs::resize_file(dir / (cut + ".body"), 5);
  const std::string garbled = Put(dir.Path(), 3, EntryOf("x"));
  // Still valid JSON, so the failure comes from the members: "endpoint" is a number and the others
  // are absent.
  PutFile(dir / (garbled + ".json"), "{\"endpoint\": 1}");
  struct Case {
    std::string name;
    bool no_entry;
    std::string error;
  };
  // The last two entries are there but damaged, and must not give ErrNoEntry, so that a caller can
  // tell a broken entry from one that is gone.
  const Case cases[] = {
      {"000000000099-20261218T093000.123Z", true, "no such quarantine entry"},
      {"../" + name, true, "no such quarantine entry"},
      {"", true, "no such quarantine entry"},
      {cut, false, "the body has 5 bytes, the metadata 12"},
      {garbled, false, "metadata lacks one of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ReadEntry(dir.Path().string(), c.name);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(base::Is(read.error(), ErrNoEntry), c.no_entry);
    EXPECT_THAT(read.error().Text(), HasSubstr(c.error));
  }
}

TEST(DirectoryTest, RemoveTakesBothFilesAndAnEntryGoneIsNoError) {
  base::testing::TemporaryDirectory dir;
  const std::string name = Put(dir.Path(), 1, EntryOf("body"));
  // An Error is true when it holds a failure, so EXPECT_FALSE means that the removal succeeded.
  EXPECT_FALSE(RemoveEntry(dir.Path().string(), name));
  EXPECT_TRUE(Files(dir.Path()).empty());
  EXPECT_FALSE(RemoveEntry(dir.Path().string(), name));
  EXPECT_TRUE(base::Is(RemoveEntry(dir.Path().string(), "../x"), ErrNoEntry));
}

TEST(DirectoryTest, AFailedWriteLeavesNothing) {
  base::testing::TemporaryDirectory dir;
  // The metadata's name is taken by a directory, so its rename fails after the body's.
  const Entry entry = EntryOf("body");
  const std::string name = EntryName(1, kReceived);
  fs::create_directory(dir / (name + ".json"));
  // With something inside, the directory withstands a plain remove, so cleaning up after the
  // failed rename cannot clear it away.
  fs::create_directory(dir / (name + ".json") / "occupied");
  auto written = WriteEntry(dir.Path().string(), name, EncodeMetadata(entry), entry.body);
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().Text(), HasSubstr("rename"));
  // Just the blocking directory is left: the body, already renamed by then, was taken back, and no
  // .tmp file remains.
  EXPECT_THAT(Files(dir.Path()), ElementsAre(name + ".json"));
}

}  // namespace
}  // namespace quarantine
