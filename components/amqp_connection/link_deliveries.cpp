#include "components/amqp_connection/link_deliveries.h"

#include <proton/delivery.h>

#include <algorithm>
#include <proton/tracker.hpp>
#include <utility>

#include "components/amqp_connection/delivery_access.h"

namespace amqp_connection {

void LinkDeliveries::Queue(Done done, proton::message message, base::Clock::time_point deadline) {
  queued_.push_back(Waiting{std::move(done), std::move(message), deadline});
}

void LinkDeliveries::Pump(proton::sender& sender) {
  const base::Clock::time_point now = base::Clock::now();
  for (auto it = queued_.begin(); it != queued_.end() && sender.credit() > 0;) {
    if (it->deadline <= now) {
      ++it;
      continue;
    }
    proton::tracker t = sender.send(it->message);
    in_flight_.emplace(DeliveryOf(t), Sent{std::move(it->done), it->deadline});
    it = queued_.erase(it);
  }
}

LinkDeliveries::Done LinkDeliveries::Take(pn_delivery_t* delivery) {
  auto it = in_flight_.find(delivery);
  if (it == in_flight_.end()) return nullptr;
  Done done = std::move(it->second.done);
  in_flight_.erase(it);
  return done;
}

bool LinkDeliveries::Remove(const Done& done) {
  auto queued = std::find_if(queued_.begin(), queued_.end(),
                             [&](const Waiting& q) { return q.done == done; });
  if (queued != queued_.end()) {
    queued_.erase(queued);
    return true;
  }
  auto sent = std::find_if(in_flight_.begin(), in_flight_.end(),
                           [&](const auto& entry) { return entry.second.done == done; });
  if (sent == in_flight_.end()) return false;
  Withdraw(sent->first);
  in_flight_.erase(sent);
  return true;
}

void LinkDeliveries::Expire(base::Clock::time_point now, std::vector<Done>& expired) {
  std::erase_if(queued_, [&](Waiting& q) {
    if (q.deadline > now) return false;
    expired.push_back(std::move(q.done));
    return true;
  });
  std::erase_if(in_flight_, [&](auto& entry) {
    if (entry.second.deadline > now) return false;
    Withdraw(entry.first);
    expired.push_back(std::move(entry.second.done));
    return true;
  });
}

void LinkDeliveries::TakeAll(std::vector<Done>& out) {
  for (Waiting& q : queued_) out.push_back(std::move(q.done));
  for (auto& [d, sent] : in_flight_) out.push_back(std::move(sent.done));
  queued_.clear();
  in_flight_.clear();
}

base::Clock::time_point LinkDeliveries::NextDeadline() const {
  base::Clock::time_point next = base::Clock::time_point::max();
  for (const Waiting& q : queued_) next = std::min(next, q.deadline);
  for (const auto& [d, sent] : in_flight_) next = std::min(next, sent.deadline);
  return next;
}

void LinkDeliveries::Withdraw(pn_delivery_t* delivery) {
  // Only a message the link had credit for was handed over, and the client frames it at once,
  // so one still partly unframed has frames on the wire: aborting it tells the peer to drop
  // what it has. One framed whole is settled, so that the link forgets it; the peer may still
  // take it, as it may take any message whose outcome never came back.
  if (pn_delivery_pending(delivery) > 0) {
    pn_delivery_abort(delivery);
  } else {
    pn_delivery_settle(delivery);
  }
}

}  // namespace amqp_connection
