// Places of a request document: what each C++ type of the documents takes from a JSON body and
// how a reader fills it, as static tables that one generic reader walks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/http/time.h"

namespace api_http {

// kMaxFields bounds the fields of one document struct, kMaxPlaceDepth the objects and lists that
// a place of a document lies in; both far above what the documents need (8 and 6).
inline constexpr size_t kMaxFields = 8;
inline constexpr size_t kMaxPlaceDepth = 8;

// Scalar is one scalar of a body as the parser read it; text points into the parser's buffer.
struct Scalar {
  enum class Type { kNull, kBoolean, kInteger, kUnsigned, kFloat, kText };
  Type type = Type::kNull;
  int64_t integer = 0;                // kInteger
  uint64_t unsigned_integer = 0;      // kUnsigned
  double floating = 0;                // kFloat
  const std::string* text = nullptr;  // kText

  // TypeName names the JSON type: "null", "boolean", "number" or "string".
  std::string_view TypeName() const;
};

// Expected gives the text of a type error: "expected <want>, got <got>".
std::string Expected(std::string_view want, std::string_view got);

// SetText, SetInteger and SetTime put a scalar other than null into the value at out (a
// std::string, an int64_t, a Time); each gives the error's text, or an empty text when the
// scalar fits.
std::string SetText(void* out, const Scalar& v);
std::string SetInteger(void* out, const Scalar& v);
std::string SetTime(void* out, const Scalar& v);

struct Place;

// Field is one member of a document struct: its key in a body, what it holds, and where it is in
// its struct.
struct Field {
  std::string_view key;
  const Place* place;
  void* (*member)(void* object);
};

// Place tells what a C++ type of the documents takes: a scalar, an object of fields or a list of
// places of one kind. A place that a value fills starts out empty (absent when optional); a
// JSON null keeps it so, and a null in a list is an empty element.
struct Place {
  enum class Kind { kScalar, kObject, kList };
  Kind kind = Kind::kScalar;
  std::string_view want{};  // for type errors: "a string", "an object", ...
  // reset gives the value at p back its empty state.
  void (*reset)(void* p) = nullptr;
  // set (kScalar) puts a scalar other than null into the value at p, like SetText.
  std::string (*set)(void* p, const Scalar& v) = nullptr;
  // enter (kObject, kList) makes the value at p present and gives the struct or list to fill.
  void* (*enter)(void* p) = nullptr;
  // append (kList) adds an empty element to the list that enter gave and gives the element.
  void* (*append)(void* list) = nullptr;
  const Place* element = nullptr;   // kList
  std::span<const Field> fields{};  // kObject, at most kMaxFields
};

// FieldsOf<T>::kFields lists the fields of the document struct T; specialised for each struct.
// Their order is the order in which a decoder looks for errors.
template <typename T>
struct FieldsOf;

template <typename T>
void ResetValue(void* p) {
  *static_cast<T*>(p) = T{};
}
inline void* Itself(void* p) { return p; }

template <typename T>
void* AppendTo(void* list) {
  return &static_cast<std::vector<T>*>(list)->emplace_back();
}

template <typename T>
consteval Place ObjectPlace() {
  static_assert(FieldsOf<T>::kFields.size() <= kMaxFields);
  return {.kind = Place::Kind::kObject,
          .want = "an object",
          .reset = &ResetValue<T>,
          .enter = &Itself,
          .fields = FieldsOf<T>::kFields};
}

template <typename T>
consteval Place ScalarPlace(std::string_view want, std::string (*set)(void*, const Scalar&)) {
  return {.kind = Place::Kind::kScalar, .want = want, .reset = &ResetValue<T>, .set = set};
}

// kPlaceOf<T> is the place of the type T.
template <typename T>
inline constexpr Place kPlaceOf = ObjectPlace<T>();

template <>
inline constexpr Place kPlaceOf<std::string> = ScalarPlace<std::string>("a string", &SetText);
template <>
inline constexpr Place kPlaceOf<int64_t> = ScalarPlace<int64_t>("an integer", &SetInteger);
template <>
inline constexpr Place kPlaceOf<Time> = ScalarPlace<Time>("a time string", &SetTime);

template <typename T>
inline constexpr Place kPlaceOf<std::vector<T>> = {.kind = Place::Kind::kList,
                                                   .want = "an array",
                                                   .reset = &ResetValue<std::vector<T>>,
                                                   .enter = &Itself,
                                                   .append = &AppendTo<T>,
                                                   .element = &kPlaceOf<T>};

template <typename T>
std::string SetOptional(void* p, const Scalar& v) {
  return kPlaceOf<T>.set(&static_cast<std::optional<T>*>(p)->emplace(), v);
}
template <typename T>
void* EnterOptional(void* p) {
  return kPlaceOf<T>.enter(&static_cast<std::optional<T>*>(p)->emplace());
}

// An optional value takes what its value takes; it is present once a value other than null came.
template <typename T>
inline constexpr Place kPlaceOf<std::optional<T>> = {.kind = kPlaceOf<T>.kind,
                                                     .want = kPlaceOf<T>.want,
                                                     .reset = &ResetValue<std::optional<T>>,
                                                     .set = &SetOptional<T>,
                                                     .enter = &EnterOptional<T>,
                                                     .append = kPlaceOf<T>.append,
                                                     .element = kPlaceOf<T>.element,
                                                     .fields = kPlaceOf<T>.fields};

template <typename M>
struct MemberPointer;
template <typename C, typename T>
struct MemberPointer<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto kMember>
void* MemberOf(void* object) {
  using Class = typename MemberPointer<decltype(kMember)>::Class;
  return &(static_cast<Class*>(object)->*kMember);
}

// FieldOf gives the field of the struct member kMember under the key.
template <auto kMember>
constexpr Field FieldOf(std::string_view key) {
  return {key, &kPlaceOf<typename MemberPointer<decltype(kMember)>::Type>, &MemberOf<kMember>};
}

// PlaceDepth counts the objects and lists that the deepest place within p lies in, p included.
constexpr size_t PlaceDepth(const Place& p) {
  if (p.kind == Place::Kind::kList) return 1 + PlaceDepth(*p.element);
  size_t deepest = 0;
  for (const Field& f : p.fields) deepest = std::max(deepest, PlaceDepth(*f.place));
  return p.kind == Place::Kind::kObject ? 1 + deepest : 0;
}

}  // namespace api_http
