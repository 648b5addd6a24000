#include "components/amqp_connection/config_json.h"

#include <nlohmann/json.hpp>

#include "components/amqp_connection/endpoint.h"

namespace amqp_connection {

std::string ConfigJSON(const Config& config) {
  nlohmann::ordered_json out;
  out["Url"] = DisplayEndpoint(config.Url);
  out["Authentication"] = config.Authentication;
  out["SendTimeout"] = config.SendTimeout.count();
  out["ReceiveTimeout"] = config.ReceiveTimeout.count();
  out["AcceptMessageTimeout"] = config.AcceptMessageTimeout.count();
  out["MaxTimeoutsUntilReconnect"] = config.MaxTimeoutsUntilReconnect;
  out["Identifier"] = config.Identifier;
  out["DebugTLS"] = config.DebugTLS;
  return out.dump();
}

}  // namespace amqp_connection
