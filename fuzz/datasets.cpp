// Datasets files: read from the file system, decoded and validated as start-up does, and the
// conversion parameters derived from them.
#include "internal/config/datasets/datasets.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "internal/config/datasets/load_datasets_files.h"
#include "internal/dataset/service.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputFile().Set(fuzz::Input(data, size));
  auto loaded =
      datasets::LoadDatasetsFiles({{.filepath = fuzz::InputFile().Path(), .pelkan_model = "M"}});
  if (!loaded) return 0;
  // Any outcome of these will do; only a crash is a finding.
  (void)datasets::Validate(loaded->at("M").datasets);
  dataset::Service service = dataset::NewService(*loaded);
  (void)service.GetConversionData("M");
  return 0;
}
