/*
 * Defines the version strings from macros the build must supply.
 */
#include "cmd/tovri_vexa/version.h"

namespace tovri_vexa {

const std::string_view kVersion = TOVRI_VERSION;
const std::string_view kBuildDate = TOVRI_BUILD_DATE;

}  // namespace tovri_vexa
