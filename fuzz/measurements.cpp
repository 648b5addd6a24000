// Measurement data: Base64 decoding, decoding by the example datasets, conversion and the
// measurements message of the example enumeration file; and the number texts of conversion.
// The input's first 16 bytes, when present, are a double and a number of decimal places
// (native byte order) for FormatConvertedNumber; the rest holds the Base64 data of the sets
// TRAIN_STATUS and HVAC_STATUS, separated by a NUL byte.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/context.h"
#include "components/message_format/enumeration_files/parser.h"
#include "fuzz/example_files.h"
#include "fuzz/fuzz_support.h"
#include "internal/config/datasets/load_datasets_files.h"
#include "internal/dataset/conversion_data.h"
#include "internal/dataset/converted_number.h"
#include "internal/dataset/service.h"
#include "internal/measurements/base64.h"
#include "internal/measurements/service_impl.h"
#include "internal/shore/testing/fake_shore.h"

namespace {

struct Examples {
  dataset::Service datasets;
  std::vector<enumeration_files::EnumerationV1> enumerations;
};
Examples* loaded = nullptr;

[[noreturn]] void Fail(const char* what, double x, int64_t places, const std::string& text) {
  std::fprintf(stderr, "%s: FormatConvertedNumber(%a, %lld) = %s\n", what, x,
               static_cast<long long>(places), text.c_str());
  std::abort();
}

// CheckNumberText checks the text of a converted number: exactly the asked decimal places (up
// to the bound), or with negative places a text that reads back as the same float.
void CheckNumberText(double x, int64_t places) {
  const std::string text = dataset::FormatConvertedNumber(x, places);
  const float f = static_cast<float>(x);
  if (!std::isfinite(f)) return;
  if (places < 0) {
    if (std::strtof(text.c_str(), nullptr) != f || text.find_first_of("eE") != std::string::npos) {
      Fail("does not read back as the same float", x, places, text);
    }
    return;
  }
  const size_t point = text.find('.');
  const int64_t want = std::min(places, dataset::kMaxDecimalPlaces);
  const size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
  if (static_cast<int64_t>(decimals) != want)
    Fail("wrong number of decimal places", x, places, text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  auto file = datasets::DecodeDatasetFile(fuzz::kExampleDatasets);
  std::istringstream enumeration_text{std::string(fuzz::kExampleMeasurementsEnumeration)};
  auto enumeration = enumeration_files::Parse(enumeration_text);
  if (!file || !enumeration) std::abort();
  loaded = new Examples{dataset::NewService({{"PELKAN_A", *file}}), {*enumeration}};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 16) {
    double x;
    int64_t places;
    std::memcpy(&x, data, sizeof x);
    std::memcpy(&places, data + 8, sizeof places);
    CheckNumberText(x, places);
    dataset::ConversionData conversion{
        .conversion_factor = x, .offset = 0.5f, .decimal_places = places};
    (void)conversion.Convert(-128);
    data += 16;
    size -= 16;
  }
  auto parts = fuzz::Split(fuzz::Input(data, size), '\0', 2);
  (void)measurements::DecodeBase64(parts[0]);

  measurements::MeasurementSets sets{{"TRAIN_STATUS", std::string(parts[0])}};
  if (parts.size() > 1) sets["HVAC_STATUS"] = std::string(parts[1]);
  shore::FakeShore shore("4711");
  measurements::ServiceImpl service =
      measurements::NewService(shore.sender, loaded->datasets, loaded->enumerations);
  // Any outcome will do; only a crash is a finding, here or in encoding what was sent.
  (void)service.HandleMeasurements(base::Context::Background(), 7, "PELKAN_A", sets);
  for (auto& sent : shore.connection.Sent()) {
    std::vector<char> wire;
    sent.message.encode(wire);
  }
  return 0;
}
