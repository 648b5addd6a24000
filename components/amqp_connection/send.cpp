// The send path of AMQPConnection: state check, cached links, transfer and classification.
#include <algorithm>

#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/inject.h"

namespace amqp_connection {
namespace {

bool isTimeout(const base::Error& err) {
  return base::Is(err, base::ErrDeadlineExceeded) || err.Text().ends_with("i/o timeout");
}

}  // namespace

base::Error AMQPConnection::IsOperational() {
  if (destroyed) return ErrDestroyed;
  if (!connected) return ErrNoConnection;
  return {};
}

base::Error AMQPConnection::Send(const base::Context& ctx, const std::string& name,
                                 const std::string& address, proton::message& message) {
  return SendWithOpts(ctx, name, address, message, nullptr);
}

base::Error AMQPConnection::SendWithOpts(const base::Context& ctx, const std::string& name,
                                         const std::string& address, proton::message& message,
                                         SenderOptions* opts) {
  beginOperation();
  struct End {
    AMQPConnection* c;
    ~End() { c->endOperation(); }
  } end{this};
  if (auto err = IsOperational()) return err;
  auto link = getOrCreateSender(ctx, name, address, opts);
  if (!link) return base::Errorf("{}: getOrCreateSender {}", ErrSend, link.error());
  Inject(ctx, message);
  auto [send_ctx, cancel] = base::Context::WithTimeout(ctx, sendTimeout);
  base::Error err = conn->Send(send_ctx, *link, message);
  cancel();
  if (err) return base::Errorf("{}: send {}", ErrSend, checkForConnectionError(err));
  timeouts = 0;
  return {};
}

bool AMQPConnection::CanSendAsync(const std::string& name) {
  if (IsOperational()) return false;
  std::shared_ptr<SenderSlot> slot = getSender(name);
  return slot && slot->open.load(std::memory_order_acquire);
}

void AMQPConnection::SendAsync(const base::Context& ctx, const std::string& name,
                               const std::string& /*address*/, proton::message message,
                               SenderOptions* /*opts*/, SendDone done) {
  beginOperation();
  // The operation ends after done: a teardown waiting for it finds the caller told.
  auto finish = [this, done = std::move(done)](const base::Error& err) {
    done(err);
    endOperation();
  };
  if (auto err = IsOperational()) return finish(err);
  std::shared_ptr<SenderSlot> slot = getSender(name);
  if (!slot || !slot->open.load(std::memory_order_acquire)) {
    return finish(base::Errorf("{}: getOrCreateSender sender link is not attached", ErrSend));
  }
  Inject(ctx, message);
  base::Clock::time_point deadline = base::Clock::now() + sendTimeout;
  if (auto limit = ctx.Deadline(); limit && *limit < deadline) deadline = *limit;
  conn->SendAsync(ctx, slot->link, std::move(message), deadline,
                  [this, finish = std::move(finish)](const base::Error& err) {
                    if (err) return finish(base::Errorf("{}: send {}", ErrSend,
                                                        checkForConnectionError(err)));
                    timeouts = 0;
                    finish({});
                  });
}

base::Result<int> AMQPConnection::getOrCreateSender(const base::Context& ctx,
                                                    const std::string& name,
                                                    const std::string& address,
                                                    const SenderOptions* opts) {
  std::shared_ptr<SenderSlot> slot = getSender(name);
  if (slot && slot->open.load(std::memory_order_acquire)) return slot->link;
  // One attach per name: a send that comes while it is under way waits for the same one.
  if (!slot || slot->Failed()) slot = setSender(name, address, opts);
  auto [link_ctx, cancel] = base::Context::WithTimeout(ctx, newSenderTimeout);
  base::Error waited = slot->opened->Wait(link_ctx);
  cancel();
  std::optional<base::Error> outcome = slot->opened->Outcome();
  // This send's own limit ended first; the attach goes on and stays in the cache.
  if (!outcome) return base::Fail(checkForConnectionError(waited));
  if (!*outcome) {
    slot->open.store(true, std::memory_order_release);
    return slot->link;
  }
  std::call_once(slot->classified, [&] { slot->failure = checkForConnectionError(*outcome); });
  return base::Fail(slot->failure);
}

std::shared_ptr<AMQPConnection::SenderSlot> AMQPConnection::getSender(const std::string& name) {
  std::shared_lock lock(sendersLock);
  auto it = senders.find(name);
  return it == senders.end() ? nullptr : it->second;
}

std::shared_ptr<AMQPConnection::SenderSlot> AMQPConnection::setSender(const std::string& name,
                                                                      const std::string& address,
                                                                      const SenderOptions* opts) {
  std::unique_lock lock(sendersLock);
  std::shared_ptr<SenderSlot>& slot = senders[name];
  // Another send may have started the attach since this one looked.
  if (slot && !slot->Failed()) return slot;
  // A copy: callers may share one options object between threads.
  SenderOptions options = opts ? *opts : SenderOptions{};
  if (address.starts_with("pubsub") &&
      std::find(options.capabilities.begin(), options.capabilities.end(), "topic") ==
          options.capabilities.end()) {
    options.capabilities.push_back("topic");
  }
  slot = std::make_shared<SenderSlot>(conn->StartSender(address, options));
  return slot;
}

base::Error AMQPConnection::checkForConnectionError(base::Error err) {
  if (!err || base::Is(err, base::ErrCanceled)) return err;
  if (isTimeout(err)) {
    int64_t seen = timeouts.load();
    do {
      if (seen >= maxTimeouts) return err;
    } while (!timeouts.compare_exchange_weak(seen, seen + 1));
    if (seen + 1 < maxTimeouts) return err;
    markConnectionClosed();
    return base::Errorf("{}: {}", ErrMaxTimeoutsHit, err);
  }
  markConnectionClosed();
  return base::Errorf("{}: {}", ErrAMQPError, err);
}

void AMQPConnection::markConnectionClosed() { connected = false; }

void AMQPConnection::connectionLost() {
  lost_ = true;
  markConnectionClosed();
}

void AMQPConnection::beginOperation() { ++operationCalls; }

void AMQPConnection::endOperation() {
  if (--operationCalls == 0) {
    std::lock_guard lock(operations_mu_);
    operations_cv_.notify_all();
  }
}

void AMQPConnection::waitForOperations() {
  std::unique_lock lock(operations_mu_);
  operations_cv_.wait(lock, [this] { return operationCalls.load() == 0; });
}

}  // namespace amqp_connection
