// Hostile documents through the built service: keys repeated in many letter cases, and long
// texts of "<" (six bytes each once escaped for JSON) and of bytes that are not UTF-8 in the
// values that warnings quote. Each document costs the process little memory, and every line the
// service logs, on standard output (key=value) and in its log file (JSON), stays below the bound.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/service/service_fixture.h"

namespace service {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxLineBytes = 128 * 1024;  // the bound of every log line
constexpr size_t kMiB = 1024 * 1024;

constexpr char kMeasurementsPath[] = "/v1.0/TrainSystemsMonitoringDataMeasurements";
constexpr char kCountersPath[] = "/v1.0/TrainSystemsMonitoringDataPerformanceCounters";
constexpr char kEventsPath[] = "/v1.0/TrainSystemsMonitoringDataConditionMonitoringEvents";
constexpr char kOpenEventsPath[] = "/v1.0/TrainSystemsMonitoringEventSynchronisation";

// Spellings gives the members "<key>":"1" for n different spellings of the key that match it
// without regard to letter case, none of them the key itself: each letter in either case, an
// "s" also as U+017F and a "k" also as U+212A, which fold to them.
std::string Spellings(const std::string& key, size_t n) {
  std::string out;
  for (size_t made = 0, number = 1; made < n; ++number) {
    std::string spelling;
    size_t digits = number;
    for (char c : key) {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t choices = lower == 's' || lower == 'k' ? 3 : 2;
      const size_t choice = digits % choices;
      digits /= choices;
      if (choice == 0) {
        spelling += lower;
      } else if (choice == 1) {
        spelling += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      } else {
        spelling += lower == 's' ? "\xC5\xBF" : "\xE2\x84\xAA";
      }
    }
    if (digits > 0) break;  // every spelling made
    if (spelling == key) continue;
    out += "\"" + spelling + "\":\"1\",";
    ++made;
  }
  return out;
}

// WithSpellings puts n spellings of "rollingStockNumber" before the header's own members.
std::string WithSpellings(const std::string& doc, size_t n) {
  return Replaced(doc, "\"header\": {", "\"header\": {" + Spellings("rollingStockNumber", n));
}

// PeakKiB gives the process's peak resident memory (VmHWM), 0 when unknown.
size_t PeakKiB(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtoul(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// ResetPeak sets the process's peak resident memory back to what it uses now.
bool ResetPeak(pid_t pid) {
  std::ofstream clear(fmt::format("/proc/{}/clear_refs", pid));
  clear << "5";
  clear.flush();
  return clear.good();
}

// LongestLine gives the length of the longest line of the text, line feed included.
size_t LongestLine(const std::string& text) {
  size_t longest = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size() + 1);
  return longest;
}

struct Row {
  std::string name;
  std::string path;
  std::string body;
  int status;
  std::string warning;  // the start of the message of the warning it gives; empty for none
};

// HostileDocumentsTest logs into a JSON log file besides standard output.
class HostileDocumentsTest : public ServiceFixture {
 protected:
  void SetUp() override {
    json_log_file_ = true;
    ServiceFixture::SetUp();
  }
};

TEST_F(HostileDocumentsTest, CostLittleAndLogBoundedLines) {
  // The test build's sanitizer keeps freed memory aside for a while, so a row's peak grows by
  // about all that the row allocates, its body included: up to 20 MiB for these 1 to 9 MiB
  // bodies, where a decoder keeping one member per spelling of a key grew by over 85 MiB.
  constexpr size_t kCeilingMiB = 40;
  const std::string angles(kMiB, '<');
  // Each byte becomes the three of U+FFFD, as the decoder's bound on a text counts it: the
  // longest text of them that is still decoded.
  const std::string invalid(kMiB / 3, '\xff');
  const std::string counters = SampleDocument("counters");
  const std::string events = SampleDocument("events");
  const std::string counter_value = R"("counterValue": "18234")";
  const std::string latitude = R"("latitude": "52.520008")";
  const std::string unnumbered = R"("rollingStockNumber": "4711")";
  const std::string message_type =
      R"("messageType": "TrainSystemsMonitoringDataPerformanceCounters")";
  const std::string measurement_time = R"("measurementTime": "2025-07-10T12:00:00Z")";
  std::vector<Row> rows = {
      // About 8 MiB each: one key in 350,000 spellings, the document's own after them.
      {"spellings, events", kEventsPath, WithSpellings(events, 350'000), 200, ""},
      {"spellings, measurements", kMeasurementsPath,
       WithSpellings(SampleDocument("measurements"), 350'000), 200, ""},
      {"spellings, counters", kCountersPath, WithSpellings(counters, 350'000), 200, ""},
      {"spellings, open events", kOpenEventsPath,
       WithSpellings(SampleDocument("openevents"), 350'000), 200, ""},
  };
  for (const auto& [text_name, text] : {std::pair{"\"<\"", angles}, std::pair{"0xFF", invalid}}) {
    rows.push_back({fmt::format("counter value of {}", text_name), kCountersPath,
                    Replaced(counters, counter_value, R"("counterValue": ")" + text + "\""), 204,
                    "unable to parse invalid counter value type"});
    rows.push_back({fmt::format("GNSS latitude of {}", text_name), kEventsPath,
                    Replaced(events, latitude, R"("latitude": ")" + text + "\""), 204,
                    "failed to parse GPS latitude as float: {Header:"});
    rows.push_back({fmt::format("invalid document with a type of {}", text_name), kCountersPath,
                    Replaced(Replaced(counters, unnumbered, R"("rollingStockNumber": "")"),
                             message_type, R"("messageType": ")" + text + "\""),
                    204, "received invalid request: {Header:"});
    rows.push_back({fmt::format("undecodable time of {}", text_name), kCountersPath,
                    Replaced(counters, measurement_time, R"("measurementTime": ")" + text + "\""),
                    204, "invalid request json"});
  }

  const pid_t pid = service_->Pid();
  ASSERT_GT(PeakKiB(pid), 0u) << "no VmHWM";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t from = service_->Lines().size();
    ASSERT_TRUE(ResetPeak(pid));
    const size_t before = PeakKiB(pid);
    EXPECT_EQ(
        http_server::testing::Request(ingest_port_, JSONPost(row.path, row.body), 100s).status,
        row.status);
    if (!row.warning.empty()) {
      auto warned = service_->WaitForLine(
          [&](const std::string& l) {
            return l.find("level=warning msg=\"" + row.warning) != std::string::npos;
          },
          10s, from);
      EXPECT_TRUE(warned) << "no warning " << row.warning;
    }
    const size_t grown_kib = PeakKiB(pid) - before;
    EXPECT_LE(grown_kib, kCeilingMiB * 1024) << "peak grew by " << grown_kib / 1024 << " MiB";
    std::vector<std::string> lines = service_->Lines();
    for (size_t i = from; i < lines.size(); ++i) {
      EXPECT_LT(lines[i].size() + 1, kMaxLineBytes) << lines[i].substr(0, 200);
    }
  }
  std::string json_lines;  // the log file and any rotated ones
  for (const auto& file : std::filesystem::directory_iterator(LogFile().parent_path())) {
    json_lines += ReadFile(file.path());
  }
  EXPECT_LT(LongestLine(json_lines), kMaxLineBytes);
  EXPECT_NE(json_lines.find("\"message\":\"received invalid request: {Header:"), std::string::npos);
}

}  // namespace
}  // namespace service
