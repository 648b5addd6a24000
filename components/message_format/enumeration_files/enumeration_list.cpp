/*
 * Turns the fields of a definition into a list of typed values. For each field, TypeField picks
 * the conversion by field type, the handler looks the value up and converts it, and AddTyped
 * stores the outcome. A failure does not stop the run: it leaves a null in the list, and its error
 * is joined with the others at the end.
 */
#include "components/message_format/enumeration_files/enumeration_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "components/dynamic/parse.h"
#include "components/message_format/enumeration_files/bitfield.h"
#include "components/message_format/enumeration_files/field_types.h"

namespace enumeration_files {

namespace {

// LookUp gives the field's value, null when the caller has none.
base::Result<dynamic::Value> LookUp(const Field& field, const RetrieveValue& retrieve_value) {
  base::Result<std::optional<dynamic::Value>> value = retrieve_value(field.name);
  if (!value) {
    return base::Fail(
        base::Errorf("error retrieving measurement '{}': {}", field.name, value.error()));
  }
  // From here on, an absent value and a null one are the same.
  return value->value_or(dynamic::Value());
}

}  // namespace

base::Result<dynamic::Value> HandlePrimitiveType(const Field& field,
                                                 const RetrieveValue& retrieve_value) {
  base::Result<dynamic::Value> value = LookUp(field, retrieve_value);
  // Null returns before VerifyType, so a missing value is no type error. A lookup error passes
  // through with the message it already has.
  if (!value || value->IsNull()) return value;
  base::Result<dynamic::Value> typed = VerifyType(field, *value);
  if (!typed) {
    return base::Fail(base::Errorf("error parsing type for '{}': {}", field.name, typed.error()));
  }
  return typed;
}

base::Result<dynamic::Value> HandleEnum(const Field& field, const RetrieveValue& retrieve_value) {
  base::Result<dynamic::Value> value = LookUp(field, retrieve_value);
  // A uint8_t is already in the wanted form and passes unchanged.
  if (!value || value->IsNull() || value->Holds<uint8_t>()) return value;
  if (const std::string* text = value->Get<std::string>()) {
    // The text "7" becomes the code 7, while "256" does not fit in uint8_t and fails.
    base::Result<uint8_t> code = dynamic::ParseInteger<uint8_t>(*text);
    if (!code) {
      return base::Fail(base::Errorf("error parsing type for '{}': {}", field.name, code.error()));
    }
    return dynamic::Value(*code);
  }
  return base::Fail(base::Error::New(std::string(kNoParseFunction)));
}

base::Result<dynamic::Value> TypeField(const Field& field, const RetrieveValue& retrieve_value) {
  base::Result<dynamic::Value> value;
  // Inner errors are embedded as text: only their messages travel on.
  if (field.HasPrimitiveType()) {
    value = HandlePrimitiveType(field, retrieve_value);
    if (!value)
      value = base::Fail(base::Errorf("error handling primitive type: {}", value.error().Text()));
  } else if (field.type == kEnumType) {
    value = HandleEnum(field, retrieve_value);
    if (!value)
      value = base::Fail(base::Errorf("error handling enum type: {}", value.error().Text()));
  } else if (field.type == kBooleansType || field.type == kAntivalentsType) {
    value = CalculateBitfield(field, retrieve_value);
    if (!value) {
      value = base::Fail(base::Errorf("error during value conversion of {} field: {}", field.type,
                                      value.error().Text()));
    }
  } else {
    // An unknown type fails without a lookup.
    value = base::Fail(base::Errorf("unsupported field type {}", field.type));
  }
  return value;
}

EnumerationList MakeEnumerationList(const EnumerationV1& definition,
                                    const RetrieveValue& retrieve_value) {
  EnumerationList out;
  out.values.reserve(definition.fields.size());
  std::vector<base::Error> errs;
  for (const Field& field : definition.fields) {
    // Each field adds exactly one entry, whatever its outcome, so index i in the list belongs to
    // field i.
    AddTyped(TypeField(field, retrieve_value), out.values, errs);
  }
  out.err = base::Join(errs);
  return out;
}

void AddTyped(base::Result<dynamic::Value> value, dynamic::List& values,
              std::vector<base::Error>& errs) {
  if (value) {
    values.push_back(std::move(*value));
  } else {
    // Without this null, later values would move up to the wrong field. If the second of three
    // fields fails, the list is first, null, third, with one error.
    values.emplace_back();
    errs.push_back(value.error());
  }
}

size_t CountEnumeratedValues(const dynamic::List& values) {
  // Absent and failed fields are both null and both left out, while a value of 0 or false counts.
  return static_cast<size_t>(std::count_if(values.begin(), values.end(),
                                           [](const dynamic::Value& v) { return !v.IsNull(); }));
}

}  // namespace enumeration_files
