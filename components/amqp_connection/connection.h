// Connection: the transport face used by the data services to send AMQP 1.0 messages.
#pragma once

#include <functional>
#include <proton/message.hpp>
#include <string>
#include <vector>

#include "components/amqp_connection/errors.h"
#include "components/base/context.h"
#include "components/base/error.h"

namespace amqp_connection {

// Durability of a link terminus, as AMQP 1.0 defines it.
enum class Durability { kNone, kConfiguration, kUnsettledState };

// SenderOptions are the options for attaching a sending link. A plain value.
struct SenderOptions {
  std::string name;                       // link name; empty lets the client choose one
  std::vector<std::string> capabilities;  // target capabilities, e.g. "topic"
  Durability source_durability = Durability::kNone;
  Durability target_durability = Durability::kNone;
};

// SendDone receives the outcome of Connection::SendAsync.
using SendDone = std::function<void(const base::Error&)>;

// Connection sends AMQP messages. Implementations are thread-safe: every operation may be
// called from any thread at the same time.
class Connection {
 public:
  virtual ~Connection() = default;

  // Close destroys the connection; every later send fails with ErrDestroyed.
  virtual base::Error Close() = 0;
  // IsOperational is ErrDestroyed after Close, else ErrNoConnection while down, else empty.
  virtual base::Error IsOperational() = 0;
  // SendWithOpts sends the message on the link cached under name (attached to address with
  // opts on first use; opts may be null and is only read, so callers may share one) and waits
  // for the outcome. The trace context of ctx is copied into the message first.
  virtual base::Error SendWithOpts(const base::Context& ctx, const std::string& name,
                                   const std::string& address, proton::message& message,
                                   const SenderOptions* opts) = 0;
  // CanSendAsync tells whether a send on the link cached under name can start without waiting:
  // the connection is up and the link attached.
  virtual bool CanSendAsync(const std::string& name) = 0;
  // SendAsync is SendWithOpts for a caller that must not block, after CanSendAsync gave true:
  // done gets what SendWithOpts would return, once, on the transport's thread or the thread
  // that ends ctx (on this one when the send cannot start), and must not block. Only a link
  // attached already is used: without one the send fails with ErrSend.
  virtual void SendAsync(const base::Context& ctx, const std::string& name,
                         const std::string& address, proton::message message,
                         const SenderOptions* opts, SendDone done) = 0;
  // Heartbeat calls answered once the thread that carries the connection's traffic, if it has
  // one, has shown that it is not stuck: answered runs on that thread, or at once on this one
  // when there is no such thread to be stuck (none of its own, the connection down or
  // destroyed). It never blocks; answered must not block. The default answers at once.
  virtual void Heartbeat(std::function<void()> answered) { answered(); }
};

}  // namespace amqp_connection
