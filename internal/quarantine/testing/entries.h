// Entries: a quarantine directory's entries written and listed for tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/quarantine/directory.h"
#include "internal/quarantine/metadata.h"

namespace quarantine::testing {

// kEntryTime is when PutEntry's entry of sequence 0 was received; each later one a second later.
inline const std::chrono::system_clock::time_point kEntryTime =
    std::chrono::sys_days{std::chrono::December / 18 / 2026} + std::chrono::hours(9) +
    std::chrono::minutes(30);

// PutEntry writes, as the service's writer does, the entry of a document posted to the endpoint
// and answered 205, making the directory when it is missing, and gives its name.
inline std::string PutEntry(const std::string& directory, uint64_t sequence,
                            const std::string& endpoint, const std::string& body) {
  const Entry entry{.endpoint = endpoint,
                    .answer = 205,
                    .reason = "unknown pelkan model",
                    .received = kEntryTime + std::chrono::seconds(sequence),
                    .body = body,
                    .body_unread = false};
  std::string name = EntryName(sequence, entry.received);
  std::filesystem::create_directories(directory);
  auto written = WriteEntry(directory, name, EncodeMetadata(entry), body);
  EXPECT_TRUE(written.has_value()) << written.error().Text();
  return name;
}

// EntryNames gives the names of the directory's entries, oldest first.
inline std::vector<std::string> EntryNames(const std::string& directory) {
  auto listed = ListEntries(directory);
  EXPECT_TRUE(listed.has_value()) << listed.error().Text();
  std::vector<std::string> names;
  for (const StoredEntry& e : listed.value_or(std::vector<StoredEntry>{})) names.push_back(e.name);
  return names;
}

}  // namespace quarantine::testing
