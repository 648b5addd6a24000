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

// LoadedEnumerations is the outcome of LoadEnumerationFiles: the files of each type as far as
// they loaded, and the failures of both types joined (measurements first), empty on success.
struct LoadedEnumerations {
  std::vector<EnumerationV1> measurements;
  std::vector<EnumerationV1> counters;
  base::Error err;
};

// LoadEnumerationFiles loads the "measurements" files and then, whatever that gave, the
// "counters" files. Thread-safe.
LoadedEnumerations LoadEnumerationFiles(const Enumerations& config);

// LoadEnumerationTypeFiles loads the files of one type with the default reader; a failure is
// "failed to parse enumeration files for <type>: <cause>", with the cause kept testable.
// Thread-safe.
base::Result<std::vector<EnumerationV1>> LoadEnumerationTypeFiles(const Enumerations& config,
                                                                  std::string_view type);

}  // namespace enumeration_files
