// Client: one open AMQP connection with its session and sending links, as AMQPConnection drives
// it. Internal to the transport; tests put a fake in its place.
#pragma once

#include <functional>
#include <memory>
#include <proton/message.hpp>
#include <string>

#include "components/amqp_connection/completion.h"
#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"

namespace amqp_connection {

// DialOptions say how to open the connection.
struct DialOptions {
  enum class Sasl { kNone, kAnonymous, kPlain };
  std::string address;  // "amqp://host:port" or "amqps://host:port", no user information
  std::string host;     // the AMQP open hostname and the TLS server name
  bool tls = false;
  Sasl sasl = Sasl::kNone;
  std::string user;
  std::string password;
  std::string container_id;  // empty: the client chooses one
};

// LinkAttach is a sending link whose attach has been asked for: its id at once, and the
// completion that the attach finishes (without error once the peer has attached it).
struct LinkAttach {
  int link = 0;
  std::shared_ptr<Completion> opened;
};

// Client is one connection. Every operation may be called from any thread; the blocking ones
// wait within the given context. Once the connection fails, every pending and later operation
// fails with the cause.
class Client {
 public:
  virtual ~Client() = default;

  virtual base::Error BeginSession(const base::Context& ctx) = 0;
  // StartSender asks for a sending link to address on the session and returns without waiting;
  // the attach goes on whether or not anybody waits for it.
  virtual LinkAttach StartSender(const std::string& address, const SenderOptions& opts) = 0;
  // Send transfers the message unsettled on the link and waits for the peer's outcome, within
  // the context's deadline. It fails without the message going out when the deadline passes or
  // the context ends before the link could take it; once it has failed, the message never goes
  // out.
  virtual base::Error Send(const base::Context& ctx, int link, proton::message message) = 0;
  // SendAsync transfers like Send without waiting: done gets the peer's outcome, or
  // ErrDeadlineExceeded when the deadline passes first, or the context's error when it ends
  // first, once, on the client thread (or on this one when the send cannot start, or on the
  // thread that ends the context once the connection has ended). It must not block.
  virtual void SendAsync(const base::Context& ctx, int link, proton::message message,
                         base::Clock::time_point deadline,
                         std::function<void(const base::Error&)> done) = 0;
  virtual base::Error CloseSender(const base::Context& ctx, int link) = 0;
  virtual base::Error CloseSession(const base::Context& ctx) = 0;
  virtual base::Error Close(const base::Context& ctx) = 0;
  // Abort drops the connection at the transport without waiting for the peer, and fails every
  // operation still pending with it. It returns at once; later operations fail.
  virtual void Abort() = 0;
  // Heartbeat has the client thread call answered once it comes to it after the work handed
  // over before; at once (on this thread) when the connection has ended. It must not block.
  // The default, for a client without a thread of its own, answers at once.
  virtual void Heartbeat(std::function<void()> answered) { answered(); }
};

// Dialer opens a connection with the options within ctx. on_lost is called, on any thread and
// at most once, when the open connection is lost (closed by the peer, transport dropped or
// failed); it must not block.
using Dialer = std::function<base::Result<std::unique_ptr<Client>>(
    const base::Context& ctx, const DialOptions& opts, std::function<void()> on_lost)>;

}  // namespace amqp_connection
