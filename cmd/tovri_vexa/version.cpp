#include "cmd/tovri_vexa/version.h"

namespace tovri_vexa {

const std::string_view Version = TOVRI_VERSION;
const std::string_view BuildDate = TOVRI_BUILD_DATE;

}  // namespace tovri_vexa
