/*
 * Turns an entry into its metadata text and back, and writes instants as UTC text. EncodeMetadata
 * writes the time with FormatTime and DecodeMetadata reads it with ParseTime, so the long form of
 * the one and the pattern of the other must change together. Malformed metadata comes back as an
 * error value, not as an exception.
 */
#include "internal/quarantine/metadata.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace quarantine {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// The texts are kept in the order an operator reads them.
using Json = nlohmann::ordered_json;

base::Result<system_clock::time_point> ParseTime(const std::string& text) {
  std::tm utc{};
  int millis = 0;
  int end = 0;
  // %n stores how many characters were read and does not add to the 7 converted fields. Comparing
  // it with the length refuses trailing text, and also a missing "Z": then 7 fields are read but
  // end is still 0.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis, &end) != 7 ||
      static_cast<size_t>(end) != text.size()) {
    return base::Fail(base::Errorf("\"received\" is not a UTC time: {}", text));
  }
  // std::tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm takes
  // the fields as UTC, where mktime would take local time.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return system_clock::from_time_t(::timegm(&utc)) + milliseconds(millis);
}

}  // namespace

std::string FormatTime(system_clock::time_point time, bool compact) {
  // Rounding down keeps millis within 0 to 999 before 1970 too: half a second before the epoch is
  // second -1 and 500 milliseconds.
  auto whole = std::chrono::floor<seconds>(time);
  auto millis = std::chrono::duration_cast<milliseconds>(time - whole).count();
  std::time_t t = system_clock::to_time_t(whole);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  if (compact) {
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

std::string EncodeMetadata(const Entry& entry) {
  Json json;
  json["endpoint"] = entry.endpoint;
  json["answer"] = entry.answer;
  json["reason"] = entry.reason;
  json["received"] = FormatTime(entry.received);
  json["size"] = entry.body.size();
  // With the default error handler, dump would throw on text that is not UTF-8.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

base::Result<Metadata> DecodeMetadata(std::string_view text) {
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return base::Fail(base::Error::New("metadata is not a JSON object"));
  }
  // Gives null for a missing member and for one that is not a string; the pointer leads into json
  // and is valid as long as it.
  auto text_of = [&](const char* key) -> const Json* {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? &*it : nullptr;
  };
  const Json* endpoint = text_of("endpoint");
  const Json* reason = text_of("reason");
  const Json* received = text_of("received");
  auto answer = json.find("answer");
  auto size = json.find("size");
  // A negative size is refused here, as the parser stores just non-negative integers as unsigned.
  if (endpoint == nullptr || reason == nullptr || received == nullptr || answer == json.end() ||
      !answer->is_number_integer() || size == json.end() || !size->is_number_unsigned()) {
    return base::Fail(base::Error::New(
        "metadata lacks one of \"endpoint\", \"answer\", \"reason\", \"received\", \"size\""));
  }
  auto time = ParseTime(received->get<std::string>());
  if (!time) return base::Fail(time.error());
  return Metadata{.endpoint = endpoint->get<std::string>(),
                  .answer = answer->get<int>(),
                  .reason = reason->get<std::string>(),
                  .received = *time,
                  .size = size->get<uint64_t>()};
}

}  // namespace quarantine
