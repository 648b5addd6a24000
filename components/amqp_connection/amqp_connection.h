// AMQPConnection: the Connection over AMQP 1.0, with failure counting and reconnection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "components/amqp_connection/client.h"
#include "components/amqp_connection/config.h"
#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/duration.h"
#include "components/base/wait_group.h"

namespace amqp_connection {

inline constexpr base::Duration kDefaultSendTimeout = std::chrono::seconds(5);
inline constexpr base::Duration kNewSenderTimeout = std::chrono::seconds(5);

// ReconnectFunction is what the reconnection loop calls to connect again.
using ReconnectFunction = std::function<base::Error()>;

// ReconnectWait is how the reconnection loop waits before each look at the connection: true
// once the delay has passed, false when ctx ended first, which ends the loop.
using ReconnectWait = std::function<bool(const base::Context& ctx, base::Duration delay)>;

// NewAMQPConnection prepares the connection from the section, makes a first attempt to
// connect under ctx (a failure is logged, not returned) and starts the reconnection loop,
// which ends with ctx or Close and is counted in wg. Only a configuration error is returned:
// "azuresb configuration failed" or "tsldebug configuration failed".
base::Result<std::shared_ptr<Connection>> NewAMQPConnection(const base::Context& ctx,
                                                            base::WaitGroup& wg,
                                                            const Config& config);

// NewAMQPConnectionWithDialer is NewAMQPConnection over connections that dial opens (tests put
// a fake client there), with the reconnection loop waiting through wait (empty: on the clock).
base::Result<std::shared_ptr<Connection>> NewAMQPConnectionWithDialer(const base::Context& ctx,
                                                                      base::WaitGroup& wg,
                                                                      const Config& config,
                                                                      Dialer dial,
                                                                      ReconnectWait wait = {});

// AMQPConnection implements Connection; see Connection for the contract. Sends run
// concurrently on the callers' threads; the reconnection loop has a task of its own.
// Thread-safe.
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

 private:
  friend base::Result<std::shared_ptr<Connection>> NewAMQPConnectionWithDialer(
      const base::Context&, base::WaitGroup&, const Config&, Dialer, ReconnectWait);

  // SenderSlot is one cached sending link: attached, or with its attach still under way. Sends
  // that miss the cache while the attach is under way wait for it and share its outcome.
  struct SenderSlot {
    explicit SenderSlot(LinkAttach attach) : link(attach.link), opened(std::move(attach.opened)) {}
    const int link;
    const std::shared_ptr<Completion> opened;  // finished by the attach
    std::atomic<bool> open{false};             // the attach succeeded; read without a lock
    std::once_flag classified;                 // a failed attach is classified once
    base::Error failure;                       // the classified failure, set under classified
    bool Failed() const {
      auto outcome = opened->Outcome();
      return outcome && *outcome;
    }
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
  std::shared_ptr<SenderSlot> GetSender(const std::string& name);
  // SetSender gives the slot cached under name, after starting the attach of a new link to
  // address when there is none (or only a failed one).
  std::shared_ptr<SenderSlot> SetSender(const std::string& name, const std::string& address,
                                        const SenderOptions* opts);
  // ConnectionLost is called by the client when the open connection goes away under it.
  void ConnectionLost();
  base::Error CheckForConnectionError(base::Error err);

  // operation_calls_: sends in flight.
  void BeginOperation();
  void EndOperation();
  // OperationEnd ends an operation when it goes, however the scope is left.
  struct OperationEnd {
    AMQPConnection* c;
    ~OperationEnd() { c->EndOperation(); }
  };
  void WaitForOperations();

  // conn_ and session_ are replaced only by connect and the teardown, which hold connect_mu_,
  // and read by sends only while connected (the teardown waits for sends in flight).
  std::unique_ptr<Client> conn_;
  bool session_ = false;
  Dialer dial_;
  std::atomic<bool> lost_{false};  // the connection held went away under the client
  std::map<std::string, std::shared_ptr<SenderSlot>> senders_;  // guarded by senders_lock_
  std::atomic<bool> connected_{false};
  std::atomic<bool> destroyed_{false};
  std::atomic<int64_t> timeouts_{0};
  int64_t max_timeouts_ = 0;
  std::string endpoint_;          // may hold user information: never show it, see display_endpoint_
  std::string display_endpoint_;  // endpoint without user information
  base::Duration send_timeout_ = kDefaultSendTimeout;
  DialOptions connection_options_;
  std::shared_mutex senders_lock_;
  std::atomic<int64_t> operation_calls_{0};
  std::mutex operations_mu_;
  std::condition_variable operations_cv_;
  std::mutex connect_mu_;  // serialises connect and teardown (first attempt, loop, Close)
};

}  // namespace amqp_connection
