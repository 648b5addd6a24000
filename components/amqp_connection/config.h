// Config: the "amqp" section of the service configuration.
#pragma once

#include <cstdint>
#include <string>

#include "components/base/duration.h"

namespace amqp_connection {

// AuthenticationType is "SASL", "AZURESB" or anything else (no SASL mechanism).
using AuthenticationType = std::string;

// Config is the connection's section; defaults are applied when the connection is prepared.
struct Config {
  std::string Url;                        // "url"
  AuthenticationType Authentication;      // "authentication"
  std::string Credential;                 // "credential"
  std::string Secret;                     // "secret"
  base::Duration SendTimeout{};           // "send_timeout"
  base::Duration ReceiveTimeout{};        // "receive_timeout"
  base::Duration AcceptMessageTimeout{};  // "accept_message_timeout"
  int64_t MaxFailuresUntilReconnect = 0;  // "max_failures_until_reconnect"
  int64_t MaxTimeoutsUntilReconnect = 0;  // "max_timeouts_until_reconnect"
  std::string Identifier;                 // "identifier"
  bool DebugTLS = false;                  // "debug_tls"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("url", Url);
    visit("authentication", Authentication);
    visit("credential", Credential);
    visit("secret", Secret);
    visit("send_timeout", SendTimeout);
    visit("receive_timeout", ReceiveTimeout);
    visit("accept_message_timeout", AcceptMessageTimeout);
    visit("max_failures_until_reconnect", MaxFailuresUntilReconnect);
    visit("max_timeouts_until_reconnect", MaxTimeoutsUntilReconnect);
    visit("identifier", Identifier);
    visit("debug_tls", DebugTLS);
  }
};

}  // namespace amqp_connection
