/*
 * Shares a fixed number of bytes under one mutex: a request takes them at once or joins a list
 * sorted by arrival. GrantWaiting serves that list from the front when a waiter joins, the first
 * one leaves or bytes come back. Callbacks are collected under the lock and run after it, so they
 * may call the budget again.
 */
#include "components/http_server/body_budget.h"

#include <algorithm>
#include <utility>

namespace http_server {

uint64_t BodyBudget::Arrival() {
  std::lock_guard lock(mu_);
  return next_arrival_++;
}

uint64_t BodyBudget::Take(size_t bytes, uint64_t arrival, Granted granted) {
  std::vector<std::pair<Granted, size_t>> grants;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mu_);
    ticket = next_ticket_++;
    // Behind every waiter that arrived before it or with it.
    auto it = std::ranges::find_if(waiting_, [&](const Waiter& w) { return w.arrival > arrival; });
    waiting_.insert(it, Waiter{ticket, arrival, std::min(bytes, total_), std::move(granted)});
    grants = GrantWaiting();
  }
  // A request that fits is granted here, before its caller has the ticket; Cancel then gives false
  // for it.
  for (auto& [granted_fn, n] : grants) granted_fn(n);
  return ticket;
}

bool BodyBudget::TryTake(size_t bytes, uint64_t arrival) {
  std::lock_guard lock(mu_);
  bytes = std::min(bytes, total_);
  // The list is sorted, so its front alone tells whether a request of the same or an earlier
  // arrival waits.
  if (bytes > free_ || (!waiting_.empty() && waiting_.front().arrival <= arrival)) return false;
  free_ -= bytes;
  return true;
}

bool BodyBudget::Cancel(uint64_t ticket) {
  std::vector<std::pair<Granted, size_t>> grants;
  Granted dropped;  // destroyed with no lock held: it may own the last reference to its caller
  {
    std::lock_guard lock(mu_);
    auto it = std::ranges::find(waiting_, ticket, &Waiter::ticket);
    if (it == waiting_.end()) return false;
    // Compared before the erase invalidates it. With 40 bytes free and waiters for 60 and 10,
    // cancelling the 60 lets the 10 through.
    bool first = it == waiting_.begin();
    dropped = std::move(it->granted);
    waiting_.erase(it);
    // The line may have been held up by the one that left.
    if (first) grants = GrantWaiting();
  }
  for (auto& [granted_fn, n] : grants) granted_fn(n);
  return true;
}

void BodyBudget::Return(size_t bytes) {
  if (bytes == 0) return;
  std::vector<std::pair<Granted, size_t>> grants;
  {
    std::lock_guard lock(mu_);
    free_ += bytes;
    grants = GrantWaiting();
  }
  for (auto& [granted_fn, n] : grants) granted_fn(n);
}

size_t BodyBudget::Total() const { return total_; }

size_t BodyBudget::Free() {
  std::lock_guard lock(mu_);
  return free_;
}

std::vector<std::pair<BodyBudget::Granted, size_t>> BodyBudget::GrantWaiting() {
  std::vector<std::pair<Granted, size_t>> grants;
  // Needs mu_ held. Stops at the first waiter that does not fit, so later small ones cannot starve
  // it.
  while (!waiting_.empty() && waiting_.front().bytes <= free_) {
    Waiter& w = waiting_.front();
    free_ -= w.bytes;
    grants.emplace_back(std::move(w.granted), w.bytes);
    waiting_.pop_front();
  }
  return grants;
}

BodyLease& BodyLease::operator=(BodyLease&& other) noexcept {
  if (this != &other) {
    Reset();
    budget_ = std::move(other.budget_);
    // Zeroed so that the source's destructor does not return the same bytes again.
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void BodyLease::Add(const std::shared_ptr<BodyBudget>& budget, size_t bytes) {
  // The caller has already taken these bytes; this only records them for Reset.
  budget_ = budget;
  bytes_ += bytes;
}

void BodyLease::Reset() {
  // Return may run other requests' callbacks on this thread.
  if (budget_ && bytes_ > 0) budget_->Return(bytes_);
  bytes_ = 0;
  budget_.reset();
}

}  // namespace http_server
