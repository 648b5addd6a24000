// The send path of ProtonConnection: a send is handed to the client thread, queued on its link
// until the link has credit, and ended there by its outcome, its deadline or its cancellation.
#include <algorithm>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "components/amqp_connection/delivery_access.h"
#include "components/amqp_connection/proton_connection.h"

namespace amqp_connection {
namespace {

// SendState is what one send keeps until its outcome: the callback that cancels it when the
// sender's context ends first. Set by the sending thread only; the outcome releases it.
struct SendState {
  std::optional<std::stop_callback<std::function<void()>>> on_cancel;
};

void CompleteAll(const std::vector<std::shared_ptr<Completion>>& sends, const base::Error& err) {
  for (const auto& done : sends) done->Complete(err);
}

}  // namespace

std::shared_ptr<Completion> ProtonConnection::StartSend(
    const base::Context& ctx, int link, proton::message message, base::Clock::time_point deadline,
    std::function<void(const base::Error&)> then) {
  auto done = std::make_shared<Completion>();
  auto state = std::make_shared<SendState>();
  // The state lives until the outcome, which releases it.
  done->Then([state, then = std::move(then)](const base::Error& err) {
    if (then) then(err);
  });
  if (base::Error err = ctx.Err()) {
    done->Complete(err);
    return done;
  }
  base::Error posted =
      jobs_->Post(done, [this, done, link, deadline, m = std::move(message)]() mutable {
        Enqueue(done, link, std::move(m), deadline);
      });
  if (posted) {
    done->Complete(posted);
    return done;
  }
  // Registered last: a context that ends now calls it here, on this thread. Only the client
  // thread may end a send it holds, so the cancellation goes there; once the connection has
  // ended, nothing will send the message any more and the send fails here.
  state->on_cancel.emplace(ctx.Token(), [jobs = jobs_, self = this, done, ctx]() noexcept {
    if (done->Done()) return;
    base::Error err = ctx.Err();
    if (!err) err = base::Error(base::ErrCanceled);
    base::Error refused;
    try {
      refused = jobs->Post(done, [self, done, err] { self->Cancel(done, err); });
    } catch (const std::exception&) {
      // Out of memory: the send stays until its deadline, which ends it.
      return;
    }
    if (refused) done->Complete(err);
  });
  return done;
}

base::Error ProtonConnection::Send(const base::Context& ctx, int link, proton::message message) {
  std::shared_ptr<Completion> done =
      StartSend(ctx, link, std::move(message),
                ctx.Deadline().value_or(base::Clock::time_point::max()), nullptr);
  // The client thread ends every send it was handed, by the deadline at the latest, and the
  // connection's end fails the rest: the sender hears the outcome that the client thread decided.
  return done->Wait(base::Context::Background());
}

void ProtonConnection::SendAsync(const base::Context& ctx, int link, proton::message message,
                                 base::Clock::time_point deadline,
                                 std::function<void(const base::Error&)> done) {
  (void)StartSend(ctx, link, std::move(message), deadline, std::move(done));
}

void ProtonConnection::Enqueue(const std::shared_ptr<Completion>& done, int link,
                               proton::message message, base::Clock::time_point deadline) {
  if (done->Done()) return;
  if (base::Clock::now() >= deadline) {
    done->Complete(base::ErrDeadlineExceeded);
    return;
  }
  if (failed_) {
    done->Complete(failed_);
    return;
  }
  auto it = links_.find(link);
  if (it == links_.end() || !it->second.open) {
    done->Complete(base::Error::New("sender link is closed"));
    return;
  }
  Link& l = it->second;
  l.deliveries.Queue(done, std::move(message), deadline);
  l.deliveries.Pump(l.sender);
  if (deadline < deadlines_at_) ArmDeadlines(deadline);
}

void ProtonConnection::on_sendable(proton::sender& s) {
  if (Link* link = FindLink(s)) link->deliveries.Pump(s);
}

void ProtonConnection::Cancel(const std::shared_ptr<Completion>& done, const base::Error& err) {
  for (auto& [id, link] : links_) {
    if (link.deliveries.Remove(done)) break;
  }
  done->Complete(err);
}

void ProtonConnection::ArmDeadlines(base::Clock::time_point at) {
  deadlines_at_ = at;
  deadline_timer_.ArmAt(at);
}

void ProtonConnection::ExpireDeadlines() {
  deadlines_at_ = base::Clock::time_point::max();
  const base::Clock::time_point now = base::Clock::now();
  std::vector<std::shared_ptr<Completion>> expired;
  base::Clock::time_point next = base::Clock::time_point::max();
  for (auto& [id, link] : links_) {
    link.deliveries.Expire(now, expired);
    next = std::min(next, link.deliveries.NextDeadline());
  }
  if (next != base::Clock::time_point::max()) ArmDeadlines(next);
  // Completed outside the walk: completing runs the senders' callbacks.
  CompleteAll(expired, base::ErrDeadlineExceeded);
}

void ProtonConnection::FinishDelivery(proton::tracker& t, base::Error err) {
  Link* link = FindLink(t.sender());
  std::shared_ptr<Completion> done = link ? link->deliveries.Take(DeliveryOf(t)) : nullptr;
  if (done) done->Complete(std::move(err));
}

void ProtonConnection::FailLinkDeliveries(Link& link, const base::Error& err) {
  std::vector<std::shared_ptr<Completion>> failed;
  link.deliveries.TakeAll(failed);
  CompleteAll(failed, err);
}

}  // namespace amqp_connection
