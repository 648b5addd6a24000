// Enumeration files: read from the file system, parsed strictly and validated as start-up does.
#include <cstddef>
#include <cstdint>

#include "components/message_format/enumeration_files/reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const enumeration_files::EnumerationFilesReader kReader =
      enumeration_files::DefaultReader();
  fuzz::InputFile().Set(fuzz::Input(data, size));
  // Any outcome will do; only a crash is a finding.
  (void)kReader.ReadFile(fuzz::InputFile().Path());
  return 0;
}
