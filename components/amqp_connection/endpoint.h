// Endpoint URLs: parsing, user information and the form that is safe to show.
#pragma once

#include <cstdint>
#include <string>

#include "components/base/error.h"

namespace amqp_connection {

// Endpoint is a parsed "scheme://[user[:password]@]host[:port][/path]" URL. A plain value.
struct Endpoint {
  std::string scheme;  // lower case
  std::string user;    // decoded
  std::string password;
  bool has_password = false;
  std::string host;   // an IPv6 address without its brackets
  uint16_t port = 0;  // 0: none given
  std::string rest;   // path, query and fragment as written

  // TLS: the scheme asks for TLS ("amqps", "amqp+ssl").
  bool TLS() const { return scheme == "amqps" || scheme == "amqp+ssl"; }
  // PortOrDefault is the given port, else 5671 with TLS and 5672 without.
  uint16_t PortOrDefault() const { return port != 0 ? port : (TLS() ? 5671 : 5672); }
};

// ParseEndpoint reads a URL; the error names what is wrong without repeating the URL. An IPv6
// address is written within brackets ("amqp://[::1]:5672").
base::Result<Endpoint> ParseEndpoint(const std::string& url);

// WithUserInfo gives url with its user information replaced by user and password, each
// percent-encoded as user information requires.
base::Result<std::string> WithUserInfo(const std::string& url, const std::string& user,
                                       const std::string& password);

// DisplayEndpoint is url without any user information, for log lines and error texts; of a
// text that does not parse, everything before the last "@" (after the scheme) is left out.
std::string DisplayEndpoint(const std::string& url);

}  // namespace amqp_connection
