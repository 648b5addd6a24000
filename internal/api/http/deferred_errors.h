// DeferredErrors: the errors of a document read in the order of its text, reported in the order
// of its fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "components/base/error.h"
#include "internal/api/http/document_place.h"

namespace api_http {

// Rank names a place of a document by the way to it: at each object the field's index in its
// table, at each list the element's index. Compared as sequences, ranks order the places depth
// first, fields in their table's order and elements in theirs.
struct Rank {
  std::array<uint32_t, kMaxPlaceDepth> at{};
  size_t size = 0;
  uint32_t lists = 0;  // bit i: at[i] is the index of a list element

  // Within tells whether this place is outer or lies in it.
  bool Within(const Rank& outer) const;
  friend bool operator<(const Rank& a, const Rank& b);
};

// DeferredErrors holds the errors of the values of a document while it is read, each with the
// rank of its place, so that the one of the lowest rank is reported whatever the order of the
// text. A value that a later spelling of its key replaces takes its errors along (DropWithin).
// Not thread-safe.
class DeferredErrors {
 public:
  // Hides tells whether an error at rank could never be reported: an earlier element of a list
  // that holds the place has an error, which only a replacement of the whole list would drop.
  // Such errors are not kept, so that a list of many bad elements costs no more than one.
  bool Hides(const Rank& rank) const;
  void Add(const Rank& rank, base::Error err) { errors_.emplace_back(rank, std::move(err)); }
  // DropWithin forgets the errors of the place outer and of the places within it.
  void DropWithin(const Rank& outer);
  // First gives the error of the lowest rank, or none.
  base::Error First() const;

 private:
  std::vector<std::pair<Rank, base::Error>> errors_;
};

}  // namespace api_http
