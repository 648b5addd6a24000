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
  auto parsed = api_http::ParseTime(fuzz::Input(data, size));
  if (!parsed) return 0;
  (void)parsed->Floor<std::chrono::milliseconds>();
  (void)parsed->IsZero();
  const std::string written = api_http::FormatTime(*parsed);
  auto again = api_http::ParseTime(written);
  if (!again || *again != *parsed) {
    std::fprintf(stderr, "FormatTime wrote %s, which does not read back\n", written.c_str());
    std::abort();
  }
  return 0;
}
