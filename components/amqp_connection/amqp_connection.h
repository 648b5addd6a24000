// AMQPConnection: the Connection over AMQP 1.0, with failure counting and reconnection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/amqp_connection/client.h"
#include "components/amqp_connection/config.h"
#include "components/amqp_connection/connection.h"
#include "components/amqp_connection/operations.h"
#include "components/amqp_connection/sender_cache.h"
#include "components/base/context.h"
#include "components/base/duration.h"
#include "components/base/wait_group.h"

namespace amqp_connection {

inline constexpr base::Duration kDefaultSendTimeout = std::chrono::seconds(5);
// kMaxSendTimeout: a longer "send_timeout" is refused; no document waits that long for an answer.
inline constexpr base::Duration kMaxSendTimeout = std::chrono::hours(1);
inline constexpr base::Duration kNewSenderTimeout = std::chrono::seconds(5);
// kCloseTimeout bounds a whole teardown, whatever the peer does; the first kSendGrace of it is
// left to the sends in flight, and what is still unsettled then fails with the connection.
inline constexpr base::Duration kCloseTimeout = std::chrono::seconds(5);
inline constexpr base::Duration kSendGrace = std::chrono::milliseconds(500);

// ReconnectFunction is what the reconnection loop calls to connect again.
using ReconnectFunction = std::function<base::Error()>;

// ReconnectWait is how the reconnection loop waits before each attempt: true once the delay has
// passed, false when ctx ended first, which ends the loop.
using ReconnectWait = std::function<bool(const base::Context& ctx, base::Duration delay)>;

// NewAMQPConnection prepares the connection from the section, makes a first attempt to
// connect under ctx (a failure is logged, not returned) and starts the reconnection loop,
// which ends with ctx or Close and is counted in wg. Only a configuration error is returned:
// "azuresb configuration failed" or "tsldebug configuration failed".
base::Result<std::shared_ptr<Connection>> NewAMQPConnection(const base::Context& ctx,
                                                            base::WaitGroup& wg,
                                                            const Config& config);

// CheckConfig gives what Prepare would refuse in the section, without connecting.
base::Error CheckConfig(const Config& config);

// NewAMQPConnectionWithDialer is NewAMQPConnection over connections that dial opens (tests put
// a fake client there), with the reconnection loop waiting through wait (empty: on the clock).
base::Result<std::shared_ptr<Connection>> NewAMQPConnectionWithDialer(const base::Context& ctx,
                                                                      base::WaitGroup& wg,
                                                                      const Config& config,
                                                                      Dialer dial,
                                                                      ReconnectWait wait = {});

// AMQPConnection implements Connection; see Connection for the contract. Sends run
// concurrently on the callers' threads; the reconnection loop has a task of its own, which
// wakes as soon as the connection goes down and then tries again after the retry delays, each
// spread at random by up to a fifth so that many clients do not reconnect in step. A teardown
// takes kCloseTimeout at most, whatever the peer does. Thread-safe.
class AMQPConnection : public Connection, public std::enable_shared_from_this<AMQPConnection> {
 public:
  ~AMQPConnection() override;

  base::Error Close() override;
  base::Error IsOperational() override;
  base::Error SendWithOpts(const base::Context& ctx, const std::string& name,
                           const std::string& address, proton::message& message,
                           const SenderOptions* opts) override;
  bool CanSendAsync(const std::string& name) override;
  void SendAsync(const base::Context& ctx, const std::string& name, const std::string& address,
                 proton::message message, const SenderOptions* opts, SendDone done) override;
  // Heartbeat is the client's while connected (see ProtonConnection::Heartbeat: it waits behind
  // the sends queued before it); while down or destroyed it answers at once.
  void Heartbeat(std::function<void()> answered) override;

 private:
  friend base::Result<std::shared_ptr<Connection>> NewAMQPConnectionWithDialer(
      const base::Context&, base::WaitGroup&, const Config&, Dialer, ReconnectWait);

  // LoopSignal wakes the reconnection loop when the connection goes down or is destroyed. The
  // loop holds it, not the connection. Thread-safe.
  struct LoopSignal {
    std::mutex mu;
    std::condition_variable_any cv;
    bool down = true;        // guarded by mu
    bool destroyed = false;  // guarded by mu
    void Set(bool is_down, bool is_destroyed = false);
    // WaitDown waits until the connection is down or destroyed (true) or ctx ends (false).
    bool WaitDown(const base::Context& ctx);
    // Sleep waits for the delay (true), or until ctx ends (false); destruction cuts it short.
    bool Sleep(const base::Context& ctx, base::Duration delay);
  };

  AMQPConnection() = default;
  static base::Result<std::shared_ptr<AMQPConnection>> Prepare(const Config& config);
  base::Error ConfigureAzureConnectionOptions(const Config& config);
  base::Error ConfigureTLSDebugConnectionOptions(const Config& config);

  base::Error EstablishConnection(const base::Context& ctx);
  base::Error EstablishSession(const base::Context& ctx);
  base::Error Connect(const base::Context& ctx);
  base::Error Reconnect();
  base::Error CloseCurrentConnections();
  void MarkConnectionClosed();
  void ReconnectionLoop(const base::Context& ctx, base::WaitGroup& wg, ReconnectFunction fn,
                        ReconnectWait wait);

  base::Result<int> GetOrCreateSender(const base::Context& ctx, const std::string& name,
                                      const std::string& address, const SenderOptions* opts);
  // StartAttach begins the attach of a link to address with the sender options (null: none).
  LinkAttach StartAttach(const std::string& address, const SenderOptions* opts);
  // ConnectionLost is called by the client when the open connection goes away under it.
  void ConnectionLost();
  // CheckForConnectionError classifies a failure; a timeout of a send that started (started)
  // before the last success does not count towards the maximum.
  base::Error CheckForConnectionError(base::Error err,
                                      std::optional<base::Clock::time_point> started = {});
  // Succeeded records a send's success: the timeouts start counting again.
  void Succeeded();

  // conn_ and session_begun_ are replaced only by connect and the teardown, which hold
  // connect_mu_, and read by sends only while connected; the teardown waits for every send in
  // flight before it drops them, after it has failed what the grace left.
  std::unique_ptr<Client> conn_;
  bool session_begun_ = false;  // conn_ has begun its session; the teardown closes it
  Dialer dial_;
  std::atomic<bool> lost_{false};  // the connection held went away under the client
  SenderCache senders_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<int64_t> timeouts_{0};
  // When a send last succeeded, in steady-clock ticks.
  std::atomic<base::Clock::rep> last_success_{std::numeric_limits<base::Clock::rep>::min()};
  int64_t max_timeouts_ = 0;
  std::string endpoint_;          // may hold user information: never show it, see display_endpoint_
  std::string display_endpoint_;  // endpoint without user information
  base::Duration send_timeout_ = kDefaultSendTimeout;
  DialOptions connection_options_;
  Operations operations_;  // sends in flight
  std::shared_ptr<LoopSignal> signal_ = std::make_shared<LoopSignal>();
  // stop_ ends stop_ctx_, which cuts a connect under way: set before the loop starts.
  base::Context stop_ctx_ = base::Context::Background();
  base::CancelFunc stop_;
  std::mutex connect_mu_;  // serialises connect and teardown (first attempt, loop, Close)
};

}  // namespace amqp_connection
