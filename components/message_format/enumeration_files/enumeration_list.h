// MakeEnumerationList: the typed body list of a message, one value per field of an enumeration.
#pragma once

#include <cstddef>
#include <vector>

#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/message_format/enumeration_files/structure.h"
#include "components/message_format/enumeration_files/verify_type.h"

namespace enumeration_files {

// EnumerationList is the outcome of MakeEnumerationList: exactly one value per field in the
// file's order (null for absent values and failed fields), and every field error joined in
// field order, one message per line (empty when all fields succeeded).
struct EnumerationList {
  dynamic::List values;
  base::Error err;
};

// MakeEnumerationList looks every field of the definition up and types it: AMQP types by
// VerifyType, "enum" as an unsigned byte code, "booleans" and "antivalents" as a packed byte.
// A failed field leaves null and adds its error; the list is complete also then. Thread-safe
// (it keeps no state; retrieve_value is called on the caller's thread, in field order).
EnumerationList MakeEnumerationList(const EnumerationV1& definition,
                                    const RetrieveValue& retrieve_value);

// TypeField looks one field of a definition up and types it as MakeEnumerationList does; a
// failure is the error that MakeEnumerationList joins. Thread-safe.
base::Result<dynamic::Value> TypeField(const Field& field, const RetrieveValue& retrieve_value);

// AddTyped appends a field's typed value to values, or, when typing failed, null to values and
// the error to errs. Pure.
void AddTyped(base::Result<dynamic::Value> value, dynamic::List& values,
              std::vector<base::Error>& errs);

// CountEnumeratedValues gives how many entries of the list are not null. Thread-safe.
size_t CountEnumeratedValues(const dynamic::List& values);

// HandlePrimitiveType looks up and types a field of one of the AMQP types.
base::Result<dynamic::Value> HandlePrimitiveType(const Field& field,
                                                 const RetrieveValue& retrieve_value);
// HandleEnum looks up an "enum" field and carries its code as an unsigned byte.
base::Result<dynamic::Value> HandleEnum(const Field& field, const RetrieveValue& retrieve_value);

}  // namespace enumeration_files
