/*
 * Builds an AMQP connection from its configuration section and opens it, leaving later attempts to
 * a reconnection loop. Prepare works without the network: it checks the section and settles
 * authentication, endpoint and limits. The factory then adds the dialer and the stop context,
 * makes a first attempt under connect_mu_ and starts the loop whatever the outcome. Opening has
 * two steps, each with its own time limit: EstablishConnection leaves a client in conn_, and
 * EstablishSession begins the session on it. Both return at once when their step is already done.
 */
#include "components/amqp_connection/amqp_connection.h"

#include <fmt/format.h>

#include <tuple>
#include <utility>

#include "components/amqp_connection/endpoint.h"
#include "components/amqp_connection/log_fields.h"
#include "components/amqp_connection/proton_connection.h"
#include "components/amqp_connection/resolve.h"
#include "components/amqp_connection/tls_key_log.h"

namespace amqp_connection {
namespace {

constexpr auto kOpenTimeout = std::chrono::seconds(5);
constexpr auto kSessionTimeout = std::chrono::seconds(1);

}  // namespace

base::Error CheckConfig(const Config& config) {
  // Exactly one hour passes; 1h0m1s is refused.
  if (config.send_timeout > kMaxSendTimeout) {
    return base::Error::New(fmt::format(
        "config key \"amqp.send_timeout\": value {} is out of range "
        "[0s, {}]",
        base::FormatDuration(config.send_timeout), base::FormatDuration(kMaxSendTimeout)));
  }
  return {};
}

base::Result<std::shared_ptr<AMQPConnection>> AMQPConnection::Prepare(const Config& config) {
  if (base::Error err = CheckConfig(config)) return base::Fail(err);
  std::shared_ptr<AMQPConnection> c(new AMQPConnection());
  // With any other authentication value the SASL mode stays kNone here, though user information in
  // the URL can still turn on PLAIN when dialling.
  if (config.authentication == "SASL") {
    if (config.credential.empty() || config.credential == "anonymous") {
      c->connection_options_.sasl = DialOptions::Sasl::kAnonymous;
    } else {
      c->connection_options_.sasl = DialOptions::Sasl::kPlain;
      c->connection_options_.user = config.credential;
      c->connection_options_.password = config.secret;
    }
  }
  if (c->ConfigureAzureConnectionOptions(config)) {
    return base::Fail(base::Error::New("azuresb configuration failed"));
  }
  if (c->ConfigureTLSDebugConnectionOptions(config)) {
    return base::Fail(base::Error::New("tsldebug configuration failed"));
  }
  c->connection_options_.container_id = config.identifier;
  // Must follow ConfigureAzureConnectionOptions, which fills endpoint_; earlier, the display form
  // would be made from an empty string.
  c->display_endpoint_ = DisplayEndpoint(c->endpoint_);
  // Zero means not set and keeps kDefaultSendTimeout, 5 seconds.
  if (config.send_timeout > base::Duration::zero()) c->send_timeout_ = config.send_timeout;
  // The section's receive and accept timeouts are for receiving, which this connection does
  // not do: they are accepted and left unused.
  c->max_timeouts_ = config.max_timeouts_until_reconnect;
  return c;
}

base::Error AMQPConnection::ConfigureAzureConnectionOptions(const Config& config) {
  // Set before the check because every authentication kind dials endpoint_; AZURESB only replaces
  // it with a URL that carries the credentials.
  endpoint_ = config.url;
  if (config.authentication != "AZURESB") return {};
  auto url = WithUserInfo(config.url, config.credential, config.secret);
  // The reason is dropped with the URL: it could show user information.
  if (!url) return base::Errorf("invalid endpoint url {}", DisplayEndpoint(config.url));
  endpoint_ = *url;
  return {};
}

base::Error AMQPConnection::ConfigureTLSDebugConnectionOptions(const Config& config) {
  // Without TLS there are no keys to log, so debug_tls has no effect on a plain amqp URL.
  if (!config.debug_tls || !config.url.starts_with("amqps")) return {};
  logger::Warning("enabling keylogging for tls tracing in wireshark", TransportFields());
  return EnableTLSKeyLog(TLSKeyLogFile());
}

base::Error AMQPConnection::EstablishConnection(const base::Context& ctx) {
  if (conn_) return {};
  // The 5 seconds cover name resolution and all the addresses together, so a slow first address
  // leaves less time for the next ones.
  auto [dial_ctx, cancel] = base::Context::WithTimeout(ctx, kOpenTimeout);
  // Each failure after this point goes through here, which releases the timeout context and names
  // the endpoint in its display form, without user information.
  auto failed = [&](base::Error cause) {
    cancel();
    return base::Join(base::Errorf("connection failed to {}", display_endpoint_), cause);
  };
  auto url = ParseEndpoint(endpoint_);
  if (!url) return failed(url.error());
  if (url->scheme != "amqp" && !url->TLS())
    return failed(base::Error::New("unsupported url scheme"));
  DialOptions opts = connection_options_;
  opts.tls = url->TLS();
  opts.host = url->host;
  // AZURESB depends on this branch: the credential and secret that WithUserInfo put into endpoint_
  // come back out here as the PLAIN user and password.
  if (!url->user.empty() || url->has_password) {
    // User information in the URL authenticates with PLAIN, whatever else was configured.
    opts.sasl = DialOptions::Sasl::kPlain;
    opts.user = url->user;
    opts.password = url->password;
  }
  // The client would resolve the name without a limit: resolve it here, within the limit of
  // the open, and dial the addresses in turn. The name stays the open hostname and the TLS
  // server name.
  auto addresses = Resolve(dial_ctx, url->host, url->PortOrDefault());
  if (!addresses) return failed(addresses.error());
  base::Error last;
  for (const auto& address : *addresses) {
    bool v6 = address.find(':') != std::string::npos;
    opts.address = fmt::format("{}://{}{}{}:{}", opts.tls ? "amqps" : "amqp", v6 ? "[" : "",
                               address, v6 ? "]" : "", url->PortOrDefault());
    // Cleared before the dial, since the loss callback may run on another thread as soon as the
    // connection is open; clearing it afterwards could wipe out a real loss.
    lost_ = false;
    auto dialed = dial_(dial_ctx, opts, [this] { ConnectionLost(); });
    if (dialed) {
      cancel();
      conn_ = std::move(*dialed);
      return {};
    }
    last = dialed.error();
    // Once the shared limit has passed or the caller has cancelled, further addresses could not be
    // dialled either, so the last error is reported.
    if (dial_ctx.Done()) break;
  }
  return failed(last);
}

base::Error AMQPConnection::EstablishSession(const base::Context& ctx) {
  if (session_begun_) return {};
  auto [session_ctx, cancel] = base::Context::WithTimeout(ctx, kSessionTimeout);
  base::Error err = conn_ ? conn_->BeginSession(session_ctx) : base::Error(ErrNoConnection);
  cancel();
  if (err)
    return base::Join(base::Errorf("session connection failed to {}", display_endpoint_), err);
  // Set only on success, so after a failed begin the next call tries again instead of reporting a
  // session that does not exist.
  session_begun_ = true;
  return {};
}

base::Result<std::shared_ptr<Connection>> NewAMQPConnection(const base::Context& ctx,
                                                            base::WaitGroup& wg,
                                                            const Config& config) {
  return NewAMQPConnectionWithDialer(ctx, wg, config, ProtonConnection::Dial);
}

base::Result<std::shared_ptr<Connection>> NewAMQPConnectionWithDialer(const base::Context& ctx,
                                                                      base::WaitGroup& wg,
                                                                      const Config& config,
                                                                      Dialer dial,
                                                                      ReconnectWait wait) {
  auto prepared = AMQPConnection::Prepare(config);
  if (!prepared) return base::Fail(prepared.error());
  std::shared_ptr<AMQPConnection> c = *prepared;
  c->dial_ = std::move(dial);
  // Derived from ctx, so it ends with the caller's context or through stop_, whichever comes
  // first.
  std::tie(c->stop_ctx_, c->stop_) = base::Context::WithCancel(ctx);
  base::Error err;
  {
    // Connect needs connect_mu_ held. The scope releases it before the loop starts, as the loop's
    // own attempts are serialised by the same mutex.
    std::lock_guard lock(c->connect_mu_);
    err = c->Connect(ctx);
  }
  if (err) {
    logger::Error("failed to connect to AMQP endpoint",
                  TransportFields({{"endpoint", c->display_endpoint_}, {"error", err}}));
  } else {
    logger::Info("session established", TransportFields({{"endpoint", c->display_endpoint_}}));
  }
  // The loop gets a weak pointer because a shared one would keep the connection alive for as long
  // as the loop runs, so dropping the last outside reference would not destroy it. After
  // destruction the function answers ErrDestroyed.
  std::weak_ptr<AMQPConnection> weak = c;
  c->ReconnectionLoop(
      ctx, wg,
      [weak] {
        auto self = weak.lock();
        return self ? self->Reconnect() : base::Error(ErrDestroyed);
      },
      std::move(wait));
  return std::shared_ptr<Connection>(c);
}

}  // namespace amqp_connection
