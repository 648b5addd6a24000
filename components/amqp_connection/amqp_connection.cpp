#include "components/amqp_connection/amqp_connection.h"

#include <utility>

#include <fmt/format.h>

#include "components/amqp_connection/endpoint.h"
#include "components/amqp_connection/log_fields.h"
#include "components/amqp_connection/tls_key_log.h"

namespace amqp_connection {
namespace {

constexpr auto kOpenTimeout = std::chrono::seconds(5);
constexpr auto kSessionTimeout = std::chrono::seconds(1);

base::Error notSupported() { return base::Error::New("receiving is not supported"); }

}  // namespace

base::Result<std::shared_ptr<AMQPConnection>> AMQPConnection::prepare(const Config& config) {
  std::shared_ptr<AMQPConnection> c(new AMQPConnection());
  if (config.Authentication == "SASL") {
    if (config.Credential.empty() || config.Credential == "anonymous") {
      c->connectionOptions.sasl = DialOptions::Sasl::kAnonymous;
    } else {
      c->connectionOptions.sasl = DialOptions::Sasl::kPlain;
      c->connectionOptions.user = config.Credential;
      c->connectionOptions.password = config.Secret;
    }
  }
  if (c->configureAzureConnectionOptions(config)) {
    return base::Fail(base::Error::New("azuresb configuration failed"));
  }
  if (c->configureTlsDebugConnectionOptions(config)) {
    return base::Fail(base::Error::New("tsldebug configuration failed"));
  }
  c->connectionOptions.container_id = config.Identifier;
  c->display_endpoint = DisplayEndpoint(c->endpoint);
  if (config.SendTimeout > base::Duration::zero()) c->sendTimeout = config.SendTimeout;
  if (config.ReceiveTimeout > base::Duration::zero()) c->receiveTimeout = config.ReceiveTimeout;
  c->acceptMessageTimeout = defaultAcceptTimeout;
  c->maxTimeouts = config.MaxTimeoutsUntilReconnect;
  return c;
}

base::Error AMQPConnection::configureAzureConnectionOptions(const Config& config) {
  endpoint = config.Url;
  if (config.Authentication != "AZURESB") return {};
  auto url = WithUserInfo(config.Url, config.Credential, config.Secret);
  // The reason is dropped with the URL: it could show user information.
  if (!url) return base::Errorf("invalid endpoint url {}", DisplayEndpoint(config.Url));
  endpoint = *url;
  return {};
}

base::Error AMQPConnection::configureTlsDebugConnectionOptions(const Config& config) {
  if (!config.DebugTLS || !config.Url.starts_with("amqps")) return {};
  logger::Warning("enabling keylogging for tls tracing in wireshark", transportFields());
  return EnableTLSKeyLog(TLSKeyLogFile());
}

base::Error AMQPConnection::establishConnection(const base::Context& ctx) {
  if (conn) return {};
  auto [dial_ctx, cancel] = base::Context::WithTimeout(ctx, kOpenTimeout);
  auto failed = [&](base::Error cause) {
    cancel();
    return base::Join(base::Errorf("connection failed to {}", display_endpoint), cause);
  };
  auto url = ParseEndpoint(endpoint);
  if (!url) return failed(url.error());
  if (url->scheme != "amqp" && !url->TLS()) return failed(base::Error::New("unsupported url scheme"));
  DialOptions opts = connectionOptions;
  opts.tls = url->TLS();
  opts.host = url->host;
  opts.address = fmt::format("{}://{}:{}", opts.tls ? "amqps" : "amqp", url->host, url->PortOrDefault());
  if (!url->user.empty() || url->has_password) {
    // User information in the URL authenticates with PLAIN, whatever else was configured.
    opts.sasl = DialOptions::Sasl::kPlain;
    opts.user = url->user;
    opts.password = url->password;
  }
  auto dialed = ProtonConnection::Dial(dial_ctx, opts);
  if (!dialed) return failed(dialed.error());
  cancel();
  conn = std::move(*dialed);
  return {};
}

base::Error AMQPConnection::establishSession(const base::Context& ctx) {
  if (session) return {};
  auto [session_ctx, cancel] = base::Context::WithTimeout(ctx, kSessionTimeout);
  base::Error err = conn ? conn->BeginSession(session_ctx) : base::Error(ErrNoConnection);
  cancel();
  if (err) return base::Join(base::Errorf("session connection failed to {}", display_endpoint), err);
  session = true;
  return {};
}

base::Result<std::shared_ptr<Connection>> NewAMQPConnection(const base::Context& ctx,
                                                           base::WaitGroup& wg,
                                                           const Config& config) {
  auto prepared = AMQPConnection::prepare(config);
  if (!prepared) return base::Fail(prepared.error());
  std::shared_ptr<AMQPConnection> c = *prepared;
  base::Error err;
  {
    std::lock_guard lock(c->connect_mu_);
    err = c->connect(ctx);
  }
  if (err) {
    logger::Error("failed to connect to AMQP endpoint",
                  transportFields({{"endpoint", c->display_endpoint}, {"error", err}}));
  } else {
    logger::Info("session established", transportFields({{"endpoint", c->display_endpoint}}));
  }
  std::weak_ptr<AMQPConnection> weak = c;
  c->reconnectionLoop(ctx, wg, [weak] {
    auto self = weak.lock();
    return self ? self->reconnect() : base::Error(ErrDestroyed);
  });
  return std::shared_ptr<Connection>(c);
}

base::Error AMQPConnection::AcceptMessage(const base::Context&, const std::string&,
                                          const proton::message&) {
  return notSupported();
}

base::Result<proton::message> AMQPConnection::Receive(const base::Context&, const std::string&,
                                                      const std::string&) {
  return base::Fail(notSupported());
}

base::Result<std::pair<base::Context, proton::message>> AMQPConnection::ReceiveWithCtx(
    const base::Context&, const std::string&, const std::string&) {
  return base::Fail(notSupported());
}

base::Result<proton::message> AMQPConnection::ReceiveWithOpts(const base::Context&,
                                                              const std::string&,
                                                              const std::string&,
                                                              ReceiverOptions*) {
  return base::Fail(notSupported());
}

base::Result<std::pair<base::Context, proton::message>> AMQPConnection::ReceiveWithOptsCtx(
    const base::Context&, const std::string&, const std::string&, ReceiverOptions*) {
  return base::Fail(notSupported());
}

}  // namespace amqp_connection
