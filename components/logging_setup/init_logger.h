// The logging set-up: configures the process-wide logger from the "logging" section.
#pragma once

#include "components/logging_setup/config.h"

namespace logging_setup {

// InitLogger replaces the logger's outputs by the configured ones: standard output (unless
// disabled) in text or JSON form with its own level, then each log file in JSON form with its
// own level and size-based rotation. It never fails: names that name no level fall back with a
// warning. Call it once during start-up; not meant to race with itself.
void InitLogger(const Config& config);

// Streams are the descriptors that stand for standard output and standard error.
struct Streams {
  int out = 1;
  int err = 2;
};

// InitLogger as above, writing "standard output" and its failure reports to the given streams.
void InitLogger(const Config& config, const Streams& streams);

}  // namespace logging_setup
