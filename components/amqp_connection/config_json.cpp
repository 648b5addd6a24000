#include "components/amqp_connection/config_json.h"

#include <nlohmann/json.hpp>

#include "components/amqp_connection/endpoint.h"

namespace amqp_connection {

std::string ConfigJSON(const Config& config) {
  nlohmann::ordered_json out;
  out["Url"] = DisplayEndpoint(config.url);
  out["Authentication"] = config.authentication;
  out["SendTimeout"] = config.send_timeout.count();
  out["ReceiveTimeout"] = config.receive_timeout.count();
  out["AcceptMessageTimeout"] = config.accept_message_timeout.count();
  out["MaxTimeoutsUntilReconnect"] = config.max_timeouts_until_reconnect;
  out["Identifier"] = config.identifier;
  out["DebugTLS"] = config.debug_tls;
  return out.dump();
}

}  // namespace amqp_connection
