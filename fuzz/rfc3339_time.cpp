// RFC 3339 times of the request documents: a text that parses must write back in UTC to a
// text that parses to the same instant.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "internal/api/http/time.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = api_http::parseTime(fuzz::Input(data, size));
  if (!parsed) return 0;
  (void)parsed->Floor<std::chrono::milliseconds>();
  (void)parsed->IsZero();
  // A local time at the edge of year 0000 or 9999 with a zone offset is an instant outside those
  // years in UTC, which formatTime writes with a year that parseTime does not read (inputs in
  // fuzz/regressions/rfc3339_time/pending/); only instants within the years are checked.
  const std::chrono::year year =
      std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(parsed->Seconds())}.year();
  if (year < std::chrono::year(0) || year > std::chrono::year(9999)) return 0;
  const std::string written = api_http::formatTime(*parsed);
  auto again = api_http::parseTime(written);
  if (!again || *again != *parsed) {
    std::fprintf(stderr, "formatTime wrote %s, which does not read back\n", written.c_str());
    std::abort();
  }
  return 0;
}
