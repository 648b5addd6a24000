// The lifecycle of AMQPConnection: connecting, teardown, Close and the reconnection loop.
#include <fmt/format.h>

#include <array>
#include <vector>

#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/log_fields.h"

namespace amqp_connection {
namespace {

using std::chrono::milliseconds;

// kRetryTimeouts: the delays between reconnection attempts; the last one repeats.
constexpr std::array<milliseconds, 4> kRetryTimeouts = {milliseconds(500), milliseconds(1000),
                                                        milliseconds(2000), milliseconds(5000)};
constexpr auto kCloseTimeout = std::chrono::seconds(5);
constexpr auto kReconnectTimeout = std::chrono::seconds(5);

}  // namespace

AMQPConnection::~AMQPConnection() {
  // A destructor has nobody to give the teardown's errors to.
  if (!destroyed_) (void)CloseCurrentConnections();
}

// connect must be called with connect_mu_ held.
base::Error AMQPConnection::Connect(const base::Context& ctx) {
  if (auto err = EstablishConnection(ctx)) return err;
  if (auto err = EstablishSession(ctx)) return err;
  timeouts_ = 0;
  connected_ = true;
  // The connection may have gone away while the session began: then it stays down.
  if (lost_) {
    MarkConnectionClosed();
    return base::Error::New("connection lost while connecting");
  }
  return {};
}

base::Error AMQPConnection::Reconnect() {
  std::lock_guard lock(connect_mu_);
  // Close may have run since the loop looked: a destroyed connection stays down.
  if (destroyed_) return ErrDestroyed;
  // The old connection's teardown errors do not matter; the new connection's do.
  (void)CloseCurrentConnections();
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), kReconnectTimeout);
  base::Error err = Connect(ctx);
  cancel();
  return err;
}

base::Error AMQPConnection::CloseCurrentConnections() {
  MarkConnectionClosed();
  WaitForOperations();
  std::unique_lock senders_lock(senders_lock_);
  std::vector<base::Error> errs;
  auto within = [](auto&& fn) {
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), kCloseTimeout);
    base::Error err = fn(ctx);
    cancel();
    return err;
  };
  // Links whose attach is still under way are closed too: none stays attached unknown.
  for (const auto& [name, slot] : senders_) {
    base::Error err =
        within([&](const base::Context& ctx) { return conn_->CloseSender(ctx, slot->link); });
    if (err) errs.push_back(base::Errorf("failed to close sender: {}", err));
  }
  if (conn_ && session_) {
    base::Error err = within([&](const base::Context& ctx) { return conn_->CloseSession(ctx); });
    if (err) errs.push_back(base::Errorf("failed to close session: {}", err));
  }
  if (conn_) {
    base::Error err = within([&](const base::Context& ctx) { return conn_->Close(ctx); });
    if (err) errs.push_back(base::Errorf("failed to close connection: {}", err));
  }
  senders_.clear();
  session_ = false;
  conn_.reset();
  senders_lock.unlock();
  return base::Join(errs);
}

base::Error AMQPConnection::Close() {
  destroyed_ = true;
  std::lock_guard lock(connect_mu_);
  return CloseCurrentConnections();
}

void AMQPConnection::ReconnectionLoop(const base::Context& ctx, base::WaitGroup& wg,
                                      ReconnectFunction fn, ReconnectWait wait) {
  if (!wait) wait = [](const base::Context& c, base::Duration delay) { return c.SleepFor(delay); };
  std::weak_ptr<AMQPConnection> weak = weak_from_this();
  wg.Go([ctx, weak, fn = std::move(fn), wait = std::move(wait)] {
    size_t index = 0;
    for (;;) {
      if (!wait(ctx, kRetryTimeouts[index])) {
        logger::Debug("closing amqp reconnection loop", TransportFields());
        return;
      }
      auto self = weak.lock();
      if (!self || self->destroyed_) {
        logger::Debug("closing amqp reconnection loop - instance destroyed", TransportFields());
        return;
      }
      if (self->connected_) continue;
      logger::Debug("reconnecting to amqp server",
                    TransportFields({{"endpoint", self->display_endpoint_}}));
      if (auto err = fn()) {
        if (index + 1 < kRetryTimeouts.size()) ++index;
        logger::Debug(fmt::format("failed to connect to AMQP endpoint retrying in {}ms",
                                  kRetryTimeouts[index].count()),
                      TransportFields({{"endpoint", self->display_endpoint_}, {"error", err}}));
        continue;
      }
      logger::Info("session re-established",
                   TransportFields({{"endpoint", self->display_endpoint_}}));
      index = 0;
    }
  });
}

}  // namespace amqp_connection
