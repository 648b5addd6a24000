// The send path of AMQPConnection: state check, cached links, transfer and classification.
#include <algorithm>

#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/inject.h"

namespace amqp_connection {
namespace {

bool IsTimeout(const base::Error& err) {
  return base::Is(err, base::ErrDeadlineExceeded) || err.Text().ends_with("i/o timeout");
}

}  // namespace

base::Error AMQPConnection::IsOperational() {
  if (destroyed_) return ErrDestroyed;
  if (!connected_) return ErrNoConnection;
  return {};
}

base::Error AMQPConnection::SendWithOpts(const base::Context& ctx, const std::string& name,
                                         const std::string& address, proton::message& message,
                                         const SenderOptions* opts) {
  Operations::Guard operation = operations_.Begin();
  if (auto err = IsOperational()) return err;
  auto link = GetOrCreateSender(ctx, name, address, opts);
  if (!link) return base::Errorf("{}: getOrCreateSender {}", ErrSend, link.error());
  Inject(ctx, message);
  const base::Clock::time_point started = base::Clock::now();
  auto [send_ctx, cancel] = base::Context::WithTimeout(ctx, send_timeout_);
  base::Error err = conn_->Send(send_ctx, *link, message);
  cancel();
  if (err) return base::Errorf("{}: send {}", ErrSend, CheckForConnectionError(err, started));
  Succeeded();
  return {};
}

bool AMQPConnection::CanSendAsync(const std::string& name) {
  // Counted like a send, so that it never looks at a connection that a teardown drops: one
  // that has begun waits for this look to end, and this look sees the connection down when a
  // teardown has begun first.
  Operations::Guard operation = operations_.Begin();
  if (IsOperational()) return false;
  std::shared_ptr<SenderSlot> slot = senders_.Get(name);
  return slot && slot->open.load(std::memory_order_acquire);
}

void AMQPConnection::SendAsync(const base::Context& ctx, const std::string& name,
                               const std::string& /*address*/, proton::message message,
                               const SenderOptions* /*opts*/, SendDone done) {
  // The operation ends when the last holder of the guard lets go: after done, whatever done
  // does, or on the way out of here when anything before it throws.
  auto operation = std::make_shared<Operations::Guard>(operations_.Begin());
  if (auto err = IsOperational()) return done(err);
  std::shared_ptr<SenderSlot> slot = senders_.Get(name);
  if (!slot || !slot->open.load(std::memory_order_acquire)) {
    return done(base::Errorf("{}: getOrCreateSender sender link is not attached", ErrSend));
  }
  Inject(ctx, message);
  const base::Clock::time_point started = base::Clock::now();
  base::Clock::time_point deadline = started + send_timeout_;
  if (auto limit = ctx.Deadline(); limit && *limit < deadline) deadline = *limit;
  conn_->SendAsync(
      ctx, slot->link, std::move(message), deadline,
      [this, operation, started, done = std::move(done)](const base::Error& err) {
        if (err) {
          return done(base::Errorf("{}: send {}", ErrSend, CheckForConnectionError(err, started)));
        }
        Succeeded();
        done({});
      });
}

void AMQPConnection::Heartbeat(std::function<void()> answered) {
  // Counted like a send, so that it never looks at a connection that a teardown drops.
  Operations::Guard operation = operations_.Begin();
  if (IsOperational()) return answered();
  conn_->Heartbeat(std::move(answered));
}

base::Result<int> AMQPConnection::GetOrCreateSender(const base::Context& ctx,
                                                    const std::string& name,
                                                    const std::string& address,
                                                    const SenderOptions* opts) {
  std::shared_ptr<SenderSlot> slot = senders_.Get(name);
  if (slot && slot->open.load(std::memory_order_acquire)) return slot->link;
  // One attach per name: a send that comes while it is under way waits for the same one.
  if (!slot || slot->Failed()) {
    slot = senders_.GetOrStart(name, [&] { return StartAttach(address, opts); });
  }
  auto [link_ctx, cancel] = base::Context::WithTimeout(ctx, kNewSenderTimeout);
  base::Error waited = slot->opened->Wait(link_ctx);
  cancel();
  std::optional<base::Error> outcome = slot->opened->Outcome();
  // This send's own limit ended first; the attach goes on and stays in the cache.
  if (!outcome) return base::Fail(CheckForConnectionError(waited));
  if (!*outcome) {
    slot->open.store(true, std::memory_order_release);
    return slot->link;
  }
  std::call_once(slot->classified, [&] { slot->failure = CheckForConnectionError(*outcome); });
  return base::Fail(slot->failure);
}

LinkAttach AMQPConnection::StartAttach(const std::string& address, const SenderOptions* opts) {
  // A copy: callers may share one options object between threads.
  SenderOptions options = opts ? *opts : SenderOptions{};
  if (address.starts_with("pubsub") &&
      std::find(options.capabilities.begin(), options.capabilities.end(), "topic") ==
          options.capabilities.end()) {
    options.capabilities.push_back("topic");
  }
  return conn_->StartSender(address, options);
}

void AMQPConnection::Succeeded() {
  timeouts_ = 0;
  last_success_ = base::Clock::now().time_since_epoch().count();
}

base::Error AMQPConnection::CheckForConnectionError(
    base::Error err, std::optional<base::Clock::time_point> started) {
  if (!err || base::Is(err, base::ErrCanceled)) return err;
  if (IsTimeout(err)) {
    // The peer has answered a send that began after this one: the connection works, and this
    // timeout is no sign against it (a burst of sends that a peer left unsettled for a while
    // times out together, long after the peer answers again).
    if (started && started->time_since_epoch().count() < last_success_.load()) return err;
    int64_t seen = timeouts_.load();
    do {
      if (seen >= max_timeouts_) return err;
    } while (!timeouts_.compare_exchange_weak(seen, seen + 1));
    if (seen + 1 < max_timeouts_) return err;
    MarkConnectionClosed();
    return base::Errorf("{}: {}", ErrMaxTimeoutsHit, err);
  }
  MarkConnectionClosed();
  return base::Errorf("{}: {}", ErrAMQPError, err);
}

void AMQPConnection::MarkConnectionClosed() {
  connected_ = false;
  signal_->Set(/*is_down=*/true);
}

void AMQPConnection::ConnectionLost() {
  lost_ = true;
  MarkConnectionClosed();
}

}  // namespace amqp_connection
