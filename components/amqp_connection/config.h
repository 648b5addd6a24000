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
  std::string url;                           // "url"
  AuthenticationType authentication;         // "authentication"
  std::string credential;                    // "credential"
  std::string secret;                        // "secret"
  base::Duration send_timeout{};             // "send_timeout"
  base::Duration receive_timeout{};          // "receive_timeout"
  base::Duration accept_message_timeout{};   // "accept_message_timeout"
  int64_t max_failures_until_reconnect = 0;  // "max_failures_until_reconnect"
  int64_t max_timeouts_until_reconnect = 0;  // "max_timeouts_until_reconnect"
  std::string identifier;                    // "identifier"
  bool debug_tls = false;                    // "debug_tls"

  template <typename V>
  void VisitFields(V&& visit) {
    visit("url", url);
    visit("authentication", authentication);
    visit("credential", credential);
    visit("secret", secret);
    visit("send_timeout", send_timeout);
    visit("receive_timeout", receive_timeout);
    visit("accept_message_timeout", accept_message_timeout);
    visit("max_failures_until_reconnect", max_failures_until_reconnect);
    visit("max_timeouts_until_reconnect", max_timeouts_until_reconnect);
    visit("identifier", identifier);
    visit("debug_tls", debug_tls);
  }
};

}  // namespace amqp_connection
