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

base::Result<int> AMQPConnection::getOrCreateSender(const base::Context& ctx,
                                                    const std::string& name,
                                                    const std::string& address,
                                                    const SenderOptions* opts) {
  if (auto cached = getSender(name)) return *cached;
  auto [link_ctx, cancel] = base::Context::WithTimeout(ctx, newSenderTimeout);
  // A copy: callers may share one options object between threads.
  SenderOptions options = opts ? *opts : SenderOptions{};
  if (address.starts_with("pubsub") &&
      std::find(options.capabilities.begin(), options.capabilities.end(), "topic") ==
          options.capabilities.end()) {
    options.capabilities.push_back("topic");
  }
  auto link = conn->OpenSender(link_ctx, address, options);
  cancel();
  if (!link) return base::Fail(checkForConnectionError(link.error()));
  setSender(name, *link);
  return *link;
}

std::optional<int> AMQPConnection::getSender(const std::string& name) {
  std::shared_lock lock(sendersLock);
  auto it = senders.find(name);
  if (it == senders.end()) return std::nullopt;
  return it->second;
}

void AMQPConnection::setSender(const std::string& name, int link) {
  std::unique_lock lock(sendersLock);
  senders[name] = link;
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
