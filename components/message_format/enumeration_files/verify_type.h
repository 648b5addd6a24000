// VerifyType: typing one looked-up value for a field of one of the AMQP types.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/message_format/enumeration_files/field_types.h"
#include "components/message_format/enumeration_files/structure.h"

namespace enumeration_files {

// RetrieveValue looks a value up by field name: empty when the caller has no value under that
// name (a null value counts as none), or an error. Called on the caller's thread.
using RetrieveValue =
    std::function<base::Result<std::optional<dynamic::Value>>(std::string_view name)>;

// VerifyType types a value for a field whose type is one of the 24 AMQP type names: a value of
// the kind the type accepts is kept, a text is parsed into that kind (or, for types that text
// cannot become, kept as text with a log line), anything else fails. Thread-safe.
base::Result<dynamic::Value> VerifyType(const Field& field, const dynamic::Value& value);

// AssertPrimitiveType checks the value against the kind the field's type accepts: "null" gives
// null, the decimal types keep any value (with a log line), null stays null, and a value of
// another kind is an error.
base::Result<dynamic::Value> AssertPrimitiveType(const Field& field, const dynamic::Value& value);

// ParseStringWithAMQPType converts a text by the field's type.
base::Result<dynamic::Value> ParseStringWithAMQPType(const Field& field, const std::string& text);

// TypeQuietly gives what VerifyType gives for a field of the type and a value that is not null,
// when VerifyType would neither fail nor write a log line: null for "null", a value of the kind
// the type accepts unchanged, and, when debug_enabled is false, a text parsed into a truth value
// or number. Empty in every other case, which is VerifyType's to handle. Thread-safe.
std::optional<dynamic::Value> TypeQuietly(AmqpType type, const dynamic::Value& value,
                                          bool debug_enabled);

// kNoParseFunction is the failure for a value that is neither of the accepted kind nor text.
inline constexpr std::string_view kNoParseFunction =
    "there currently exists no function to parse this type";

}  // namespace enumeration_files
