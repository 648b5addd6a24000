// Enumeration files: read from the file system, parsed strictly and validated as start-up does.
#include <cstddef>
#include <cstdint>

#include "components/message_format/enumeration_files/reader.h"
#include "fuzz/fuzz_support.h"

namespace {

fuzz::MemoryFile* file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  file = new fuzz::MemoryFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const enumeration_files::EnumerationFilesReader reader =
      enumeration_files::DefaultReader();
  file->Set(fuzz::Input(data, size));
  (void)reader.readFile(file->Path());
  return 0;
}
