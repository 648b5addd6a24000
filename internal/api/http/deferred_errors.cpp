/*
 * Compares places by their index sequences and searches an unsorted list of errors with these
 * comparisons, each query being a linear scan.
 */
#include "internal/api/http/deferred_errors.h"

#include <algorithm>

namespace api_http {

bool Rank::Within(const Rank& outer) const {
  return size >= outer.size &&
         std::equal(outer.at.begin(), outer.at.begin() + outer.size, at.begin());
}

bool operator<(const Rank& a, const Rank& b) {
  return std::lexicographical_compare(a.at.begin(), a.at.begin() + a.size, b.at.begin(),
                                      b.at.begin() + b.size);
}

bool DeferredErrors::Hides(const Rank& rank) const {
  for (const auto& [kept, err] : errors_) {
    // Up to where the ways part, both places lie in the same objects and lists.
    const size_t common = std::min(kept.size, rank.size);
    size_t i = 0;
    while (i < common && kept.at[i] == rank.at[i]) ++i;
    // Equal indices before i mean that bit i describes the same container for both places. With
    // bit 0 set, a kept {2, 0} hides {5}; a place that is a prefix of the other hides nothing.
    if (i < common && (rank.lists >> i & 1) != 0 && kept.at[i] < rank.at[i]) return true;
  }
  return false;
}

void DeferredErrors::DropWithin(const Rank& outer) {
  std::erase_if(errors_, [&](const auto& e) { return e.first.Within(outer); });
}

base::Error DeferredErrors::First() const {
  // Among equal ranks min_element picks the error added first.
  const auto first =
      std::min_element(errors_.begin(), errors_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  return first == errors_.end() ? base::Error() : first->second;
}

}  // namespace api_http
