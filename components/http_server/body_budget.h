// BodyBudget and BodyLease: the memory that the large request bodies of one server hold together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace http_server {

// BodyBudget hands out bytes of a fixed total to the requests of one server and takes them back.
// A request whose bytes are not free waits in line in the order in which the requests arrived
// (Arrival), whenever it asks: a body in progress that needs more goes before every request that
// arrived after it, so that the oldest bodies end and return memory first. Thread-safe.
class BodyBudget {
 public:
  // Granted is called with the bytes taken for a request, on the thread that took or returned
  // them, with no lock held; the request returns them with Return.
  using Granted = std::function<void(size_t bytes)>;

  explicit BodyBudget(size_t total) : total_(total), free_(total) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Arrival gives a request its place in line, later than every place given before.
  uint64_t Arrival();
  // Take takes bytes (at most the whole budget, so that any one body can be read) for granted,
  // for the request that arrived at arrival: at once, when they are free and no request that
  // arrived before it waits, or once enough has been returned. It gives a ticket for Cancel.
  uint64_t Take(size_t bytes, uint64_t arrival, Granted granted);
  // TryTake takes bytes (at most the whole budget) at once when they are free and no request
  // that arrived before this one waits; otherwise it takes nothing and gives false.
  bool TryTake(size_t bytes, uint64_t arrival);
  // Cancel stops the wait of a ticket; false when it is no longer waiting (granted already).
  bool Cancel(uint64_t ticket);
  // Return gives bytes back and grants them to those that wait, in order.
  void Return(size_t bytes);
  // Total gives the whole budget; Free the bytes that nobody holds.
  size_t Total() const;
  size_t Free();

 private:
  struct Waiter {
    uint64_t ticket;
    uint64_t arrival;
    size_t bytes;
    Granted granted;
  };
  // GrantWaiting takes bytes for the waiters at the front while they fit.
  std::vector<std::pair<Granted, size_t>> GrantWaiting();

  const size_t total_;
  std::mutex mu_;
  size_t free_;                // guarded by mu_
  uint64_t next_ticket_ = 1;   // guarded by mu_
  uint64_t next_arrival_ = 1;  // guarded by mu_
  std::list<Waiter> waiting_;  // guarded by mu_
};

// BodyLease holds bytes of a budget and returns them when it ends. Move-only; used by one thread
// at a time.
class BodyLease {
 public:
  BodyLease() = default;
  BodyLease(std::shared_ptr<BodyBudget> budget, size_t bytes)
      : budget_(std::move(budget)), bytes_(bytes) {}
  BodyLease(BodyLease&& other) noexcept { *this = std::move(other); }
  BodyLease& operator=(BodyLease&& other) noexcept;
  BodyLease(const BodyLease&) = delete;
  BodyLease& operator=(const BodyLease&) = delete;
  ~BodyLease() { Reset(); }

  // Add holds bytes more of the same budget (which this lease then names).
  void Add(const std::shared_ptr<BodyBudget>& budget, size_t bytes);
  // Reset returns the bytes at once.
  void Reset();
  size_t Bytes() const { return bytes_; }

 private:
  std::shared_ptr<BodyBudget> budget_;
  size_t bytes_ = 0;
};

}  // namespace http_server
