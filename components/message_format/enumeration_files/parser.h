// Parse and Validate: reading one enumeration file strictly and checking its header.
#pragma once

#include <istream>
#include <string_view>

#include "components/base/error.h"
#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// kSupportedVersion is the only format version that Validate accepts.
inline constexpr std::string_view kSupportedVersion = "1.0.0";

// Parse reads the stream to its end and decodes the first YAML document strictly: a key that
// the format does not name, at any level, a key repeated within one mapping and a value of the
// wrong kind are errors, returned as "unmarshalling error: <description>". A read error is
// returned as it is. Thread-safe for distinct streams.
base::Result<EnumerationV1> Parse(std::istream& input);

// Validate checks the version and the header in this order and gives the first failure, or no
// error. Field types are not checked here. Thread-safe.
base::Error Validate(const EnumerationV1& enumeration);

}  // namespace enumeration_files
