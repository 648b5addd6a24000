// LoadEnumerationFiles: the enumeration files of the measurements and counters services.
#pragma once

#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "components/message_format/enumeration_files/config.h"
#include "components/message_format/enumeration_files/reader.h"
#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// The "tovri_type" values that are loaded.
inline constexpr std::string_view kMeasurementsType = "measurements";
inline constexpr std::string_view kCountersType = "counters";

// LoadedEnumerations is what LoadEnumerationFiles gives: the files of each type in
// configuration order.
struct LoadedEnumerations {
  std::vector<EnumerationV1> measurements;
  std::vector<EnumerationV1> counters;
};

// LoadEnumerationFiles loads the "measurements" files and then, whatever that gave, the
// "counters" files; a failure joins the failures of both types (measurements first).
// Thread-safe.
base::Result<LoadedEnumerations> LoadEnumerationFiles(const Enumerations& config);

// LoadEnumerationTypeFiles loads the files of one type with the default reader; a failure is
// "failed to parse enumeration files for <type>: <cause>", with the cause kept testable.
// Thread-safe.
base::Result<std::vector<EnumerationV1>> LoadEnumerationTypeFiles(const Enumerations& config,
                                                                  std::string_view type);

}  // namespace enumeration_files
