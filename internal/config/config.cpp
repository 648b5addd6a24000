/*
 * Creates the empty configuration record and checks the service's own rules on a filled one.
 */
#include "internal/config/config.h"

namespace config {

Config NewConfig() { return Config{}; }

base::Error Config::Validate() const {
  // Collected, not returned at once, so one run reports both failures.
  std::vector<base::Error> errs;
  if (server.port == 0) errs.push_back(base::Error::New("service server port unspecified"));
  if (enumerations.files.empty()) errs.push_back(base::Error::New("no enumerations provided"));
  return base::Join(errs);
}

}  // namespace config
