/*
 * Checks the quarantine's settings and converts the section's megabytes to bytes. Both entry
 * points gather their reasons in a list and join them, so one run shows everything that is wrong.
 */
#include "internal/quarantine/config.h"

#include <vector>

namespace quarantine {

namespace {

// CheckDirectory adds the reasons why the directory cannot be used.
void CheckDirectory(const std::string& directory, std::vector<base::Error>& errs) {
  // The empty case comes first because front() on an empty string is undefined.
  if (directory.empty()) {
    errs.push_back(base::Error::New("quarantine directory unspecified"));
  } else if (directory.front() != '/') {
    errs.push_back(base::Errorf("quarantine directory is not an absolute path: {}", directory));
  }
}

}  // namespace

base::Error Check(const Config& config) {
  std::vector<base::Error> errs;
  CheckDirectory(config.directory, errs);
  if (config.size_limit <= 0) {
    errs.push_back(
        base::Errorf("quarantine size limit must be more than 0 bytes: {}", config.size_limit));
  }
  return base::Join(errs);
}

base::Result<Config> NewConfig(const Section& section) {
  std::vector<base::Error> errs;
  CheckDirectory(section.directory, errs);
  const int64_t mb = section.size_limit_in_mb;
  // The upper bound is checked before the multiplication below: the largest product is 2^20 * 2^20
  // = 2^40 bytes, which fits an int64_t.
  if (mb <= 0 || mb > kMaxSizeLimitInMB) {
    errs.push_back(
        base::Errorf("quarantine size_limit_in_mb must be more than 0 and at most {}: {}",
                     kMaxSizeLimitInMB, mb));
  }
  if (base::Error err = base::Join(errs)) return base::Fail(err);
  return Config{.directory = section.directory, .size_limit = mb * kBytesPerMB};
}

}  // namespace quarantine
