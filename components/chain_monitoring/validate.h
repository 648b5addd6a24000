// Validate: the checks of the "chainmonitoring" section.
#pragma once

#include "components/base/error.h"
#include "components/chain_monitoring/config.h"

namespace chain_monitoring {

// Validate fails with "config cannot be nil" for an absent section and with "empty or invalid
// service name '<service>'" when the service name is empty or holds a forbidden character.
base::Error Validate(const Config* config);

}  // namespace chain_monitoring
