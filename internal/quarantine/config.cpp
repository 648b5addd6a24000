#include "internal/quarantine/config.h"

#include <vector>

namespace quarantine {

base::Error Check(const Config& config) {
  std::vector<base::Error> errs;
  if (config.directory.empty()) {
    errs.push_back(base::Error::New("quarantine directory unspecified"));
  } else if (config.directory.front() != '/') {
    errs.push_back(
        base::Errorf("quarantine directory is not an absolute path: {}", config.directory));
  }
  if (config.size_limit <= 0) {
    errs.push_back(
        base::Errorf("quarantine size limit must be more than 0 bytes: {}", config.size_limit));
  }
  return base::Join(errs);
}

}  // namespace quarantine
