#include "components/logging_setup/init_logger.h"

#include "components/logger/logger.h"

namespace logging_setup {

void InitLogger(const Config& config) {
  (void)config;
}

}  // namespace logging_setup
