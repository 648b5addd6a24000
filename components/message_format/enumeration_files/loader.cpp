/*
 * Loads enumeration files through DefaultReader, one type at a time, and gathers the two results
 * into one struct or one joined error.
 */
#include "components/message_format/enumeration_files/loader.h"

#include <utility>

namespace enumeration_files {

base::Result<std::vector<EnumerationV1>> LoadEnumerationTypeFiles(const Enumerations& config,
                                                                  std::string_view type) {
  base::Result<std::vector<EnumerationV1>> files = DefaultReader().RetrieveByType(config, type);
  if (!files) {
    // The cause is passed as an error, not as text, so that it stays testable.
    return base::Fail(
        base::Errorf("failed to parse enumeration files for {}: {}", type, files.error()));
  }
  return files;
}

base::Result<LoadedEnumerations> LoadEnumerationFiles(const Enumerations& config) {
  base::Result<std::vector<EnumerationV1>> measurements =
      LoadEnumerationTypeFiles(config, kMeasurementsType);
  base::Result<std::vector<EnumerationV1>> counters =
      LoadEnumerationTypeFiles(config, kCountersType);
  // Checked after both loads so that one failure cannot hide the other; a type that loaded hands
  // Join an empty Error.
  if (!measurements || !counters) {
    return base::Fail(base::Join(measurements ? base::Error() : measurements.error(),
                                 counters ? base::Error() : counters.error()));
  }
  return LoadedEnumerations{.measurements = std::move(*measurements),
                            .counters = std::move(*counters)};
}

}  // namespace enumeration_files
