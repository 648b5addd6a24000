// The values stamped into the program at build time and the service's name.
#pragma once

#include <string_view>

namespace tovri_vexa {

// kServiceName names the service in its configuration file and environment prefix, its build
// information, its health router and its start message.
inline constexpr std::string_view kServiceName = "tovri_vexa";

// kVersion and kBuildDate are set by the build (TOVRI_VERSION, TOVRI_BUILD_DATE).
extern const std::string_view kVersion;
extern const std::string_view kBuildDate;

}  // namespace tovri_vexa
