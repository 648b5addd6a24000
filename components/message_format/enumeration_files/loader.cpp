#include "components/message_format/enumeration_files/loader.h"

namespace enumeration_files {

base::Result<std::vector<EnumerationV1>> LoadEnumerationTypeFiles(const Enumerations& config,
                                                                  std::string_view type) {
  base::Result<std::vector<EnumerationV1>> files = DefaultReader().RetrieveByType(config, type);
  if (!files) {
    return base::Fail(
        base::Errorf("failed to parse enumeration files for {}: {}", type, files.error()));
  }
  return files;
}

LoadedEnumerations LoadEnumerationFiles(const Enumerations& config) {
  LoadedEnumerations out;
  base::Result<std::vector<EnumerationV1>> measurements =
      LoadEnumerationTypeFiles(config, kMeasurementsType);
  base::Result<std::vector<EnumerationV1>> counters =
      LoadEnumerationTypeFiles(config, kCountersType);
  base::Error measurements_err;
  base::Error counters_err;
  if (measurements) {
    out.measurements = std::move(*measurements);
  } else {
    measurements_err = measurements.error();
  }
  if (counters) {
    out.counters = std::move(*counters);
  } else {
    counters_err = counters.error();
  }
  out.err = base::Join(measurements_err, counters_err);
  return out;
}

}  // namespace enumeration_files
