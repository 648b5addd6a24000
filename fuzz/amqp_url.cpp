// AMQP endpoint URLs: parsing, replacing the user information and the form shown in logs.
// The input is a URL, optionally followed by a user and a password, each after a NUL byte.
// User information that WithUserInfo writes must parse back to the same user and password,
// and the shown form of a parsed URL must be the same endpoint without user information.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/amqp_connection/endpoint.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::Split(fuzz::Input(data, size), '\0', 3);
  const std::string url(parts[0]);
  const std::string user(parts.size() > 1 ? parts[1] : "user");
  const std::string password(parts.size() > 2 ? parts[2] : "secret");

  auto endpoint = amqp_connection::ParseEndpoint(url);
  const std::string shown = amqp_connection::DisplayEndpoint(url);
  if (endpoint) {
    (void)endpoint->PortOrDefault();
    auto reread = amqp_connection::ParseEndpoint(shown);
    if (!reread || !reread->user.empty() || reread->has_password ||
        reread->host != endpoint->host || reread->port != endpoint->port ||
        reread->rest != endpoint->rest) {
      std::fprintf(stderr, "DisplayEndpoint wrote %s, not the endpoint without user information\n",
                   shown.c_str());
      std::abort();
    }
  }

  auto replaced = amqp_connection::WithUserInfo(url, user, password);
  if (!replaced) return 0;
  auto reparsed = amqp_connection::ParseEndpoint(*replaced);
  if (!reparsed || reparsed->user != user || reparsed->password != password) {
    std::fprintf(stderr, "WithUserInfo wrote %s, which does not read back\n", replaced->c_str());
    std::abort();
  }
  return 0;
}
