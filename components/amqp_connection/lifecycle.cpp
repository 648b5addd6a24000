// The lifecycle of AMQPConnection: connecting, teardown, Close and the reconnection loop.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "components/amqp_connection/amqp_connection.h"
#include "components/amqp_connection/log_fields.h"

namespace amqp_connection {
namespace {

using std::chrono::milliseconds;

// kRetryTimeouts: the delays between reconnection attempts; the last one repeats.
constexpr std::array<milliseconds, 4> kRetryTimeouts = {milliseconds(500), milliseconds(1000),
                                                        milliseconds(2000), milliseconds(5000)};
constexpr auto kReconnectTimeout = std::chrono::seconds(5);

// Spread gives the delay moved at random by up to a fifth either way.
milliseconds Spread(milliseconds delay) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_real_distribution<double> factor(0.8, 1.2);
  return milliseconds(static_cast<int64_t>(static_cast<double>(delay.count()) * factor(random)));
}

}  // namespace

void AMQPConnection::LoopSignal::Set(bool is_down, bool is_destroyed) {
  std::lock_guard lock(mu);
  down = is_down;
  destroyed = destroyed || is_destroyed;
  cv.notify_all();
}

bool AMQPConnection::LoopSignal::WaitDown(const base::Context& ctx) {
  std::unique_lock lock(mu);
  return ctx.Wait(cv, lock, [this] { return down || destroyed; });
}

bool AMQPConnection::LoopSignal::Sleep(const base::Context& ctx, base::Duration delay) {
  std::unique_lock lock(mu);
  (void)ctx.WaitUntil(cv, lock, base::Clock::now() + delay, [this] { return destroyed; });
  return !ctx.Done();
}

AMQPConnection::~AMQPConnection() {
  signal_->Set(/*is_down=*/true, /*is_destroyed=*/true);
  if (stop_) stop_();
  // A destructor has nobody to give the teardown's errors to.
  if (!destroyed_) (void)CloseCurrentConnections();
}

// connect must be called with connect_mu_ held.
base::Error AMQPConnection::Connect(const base::Context& ctx) {
  if (auto err = EstablishConnection(ctx)) return err;
  if (auto err = EstablishSession(ctx)) return err;
  timeouts_ = 0;
  connected_ = true;
  signal_->Set(/*is_down=*/false);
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
  // Close cuts the attempt short through stop_ctx_.
  auto [ctx, cancel] = base::Context::WithTimeout(stop_ctx_, kReconnectTimeout);
  base::Error err = Connect(ctx);
  cancel();
  return err;
}

base::Error AMQPConnection::CloseCurrentConnections() {
  // Only a connection that was up when its teardown began is closed politely; one already down
  // (lost, timed out, failed) has a peer that may never answer, and is dropped at the transport.
  const bool polite = connected_.exchange(false) && !lost_;
  MarkConnectionClosed();
  const base::Clock::time_point deadline = base::Clock::now() + kCloseTimeout;
  // Sends in flight get a short grace to finish; what is still unsettled after it fails with
  // the connection.
  (void)operations_.WaitUntil(std::min(base::Clock::now() + kSendGrace, deadline));
  std::vector<base::Error> errs;
  if (conn_ && polite) {
    auto [ctx, cancel] = base::Context::WithDeadline(base::Context::Background(), deadline);
    // Links whose attach is still under way are closed too: none stays attached unknown.
    for (int link : senders_.Links()) {
      if (base::Error err = conn_->CloseSender(ctx, link)) {
        errs.push_back(base::Errorf("failed to close sender: {}", err));
      }
    }
    if (session_begun_) {
      if (base::Error err = conn_->CloseSession(ctx)) {
        errs.push_back(base::Errorf("failed to close session: {}", err));
      }
    }
    if (base::Error err = conn_->Close(ctx)) {
      errs.push_back(base::Errorf("failed to close connection: {}", err));
    }
    cancel();
  }
  // Whatever is left goes with the transport: every send still pending fails now, so the wait
  // below ends at once.
  if (conn_) conn_->Abort();
  operations_.Wait();
  (void)senders_.TakeAll();
  session_begun_ = false;
  conn_.reset();
  return base::Join(errs);
}

base::Error AMQPConnection::Close() {
  destroyed_ = true;
  signal_->Set(/*is_down=*/true, /*is_destroyed=*/true);
  // A connect under way is cut short rather than waited for.
  if (stop_) stop_();
  std::lock_guard lock(connect_mu_);
  return CloseCurrentConnections();
}

void AMQPConnection::ReconnectionLoop(const base::Context& ctx, base::WaitGroup& wg,
                                      ReconnectFunction fn, ReconnectWait wait) {
  std::shared_ptr<LoopSignal> signal = signal_;
  if (!wait) {
    wait = [signal](const base::Context& c, base::Duration delay) {
      return signal->Sleep(c, delay);
    };
  }
  std::weak_ptr<AMQPConnection> weak = weak_from_this();
  wg.Go([ctx, weak, signal, fn = std::move(fn), wait = std::move(wait)] {
    auto destroyed = [&] {
      auto self = weak.lock();
      return !self || self->destroyed_;
    };
    for (;;) {
      // While the connection is up, nothing to do until it goes down.
      if (!signal->WaitDown(ctx)) {
        logger::Debug("closing amqp reconnection loop", TransportFields());
        return;
      }
      if (destroyed()) {
        logger::Debug("closing amqp reconnection loop - instance destroyed", TransportFields());
        return;
      }
      size_t index = 0;
      milliseconds delay = Spread(kRetryTimeouts[index]);
      for (;;) {
        if (!wait(ctx, delay)) {
          logger::Debug("closing amqp reconnection loop", TransportFields());
          return;
        }
        std::string endpoint;
        {
          auto self = weak.lock();
          if (!self || self->destroyed_) {
            logger::Debug("closing amqp reconnection loop - instance destroyed", TransportFields());
            return;
          }
          if (self->connected_) break;
          endpoint = self->display_endpoint_;
        }
        logger::Debug("reconnecting to amqp server", TransportFields({{"endpoint", endpoint}}));
        if (auto err = fn()) {
          if (index + 1 < kRetryTimeouts.size()) ++index;
          delay = Spread(kRetryTimeouts[index]);
          logger::Debug(
              fmt::format("failed to connect to AMQP endpoint retrying in {}ms", delay.count()),
              TransportFields({{"endpoint", endpoint}, {"error", err}}));
          continue;
        }
        logger::Info("session re-established", TransportFields({{"endpoint", endpoint}}));
        break;
      }
    }
  });
}

}  // namespace amqp_connection
