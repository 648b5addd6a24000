// LinkDeliveries: the sends of one sending link, from the client thread's hands to their outcome.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <proton/message.hpp>
#include <proton/sender.hpp>
#include <vector>

#include "components/amqp_connection/completion.h"
#include "components/base/context.h"

struct pn_delivery_t;

namespace amqp_connection {

// LinkDeliveries holds a link's sends: queued while the link has no credit, then in flight until
// the peer settles them. A message goes to the link only while the link has credit, so a send
// that expires or is given up while queued is simply erased and never reaches the wire. Each
// send has a deadline (time_point::max() for none). The completions it gives back are to be
// finished by the caller, outside any walk. Client thread only.
class LinkDeliveries {
 public:
  using Done = std::shared_ptr<Completion>;

  void Queue(Done done, proton::message message, base::Clock::time_point deadline);
  // Pump hands queued messages to the sender, oldest first, while it has credit. One past its
  // deadline is left for Expire: its sender may have been told already.
  void Pump(proton::sender& sender);
  // Take removes the delivery in flight and gives its completion; null when it is not held.
  Done Take(pn_delivery_t* delivery);
  // Remove takes done off the link, withdrawing it when in flight; false when not held.
  bool Remove(const Done& done);
  // Expire removes every send whose deadline has come, withdrawing those in flight, into
  // expired.
  void Expire(base::Clock::time_point now, std::vector<Done>& expired);
  // TakeAll removes every send, withdrawing none: the link or connection goes with them.
  void TakeAll(std::vector<Done>& out);
  // NextDeadline is the earliest deadline of a send held; time_point::max() for none.
  base::Clock::time_point NextDeadline() const;
  size_t QueuedCount() const { return queued_.size(); }
  size_t InFlightCount() const { return in_flight_.size(); }

 private:
  struct Waiting {
    Done done;
    proton::message message;
    base::Clock::time_point deadline;
  };
  struct Sent {
    Done done;
    base::Clock::time_point deadline;
  };
  // Withdraw takes a delivery that nobody waits for any more off the link.
  static void Withdraw(pn_delivery_t* delivery);

  std::deque<Waiting> queued_;
  std::map<pn_delivery_t*, Sent> in_flight_;
};

}  // namespace amqp_connection
