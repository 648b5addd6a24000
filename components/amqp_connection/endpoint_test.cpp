#include "components/amqp_connection/endpoint.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "components/amqp_connection/config_json.h"

namespace amqp_connection {
namespace {

TEST(EndpointTest, ParsesSchemesPortsAndUserInformation) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
    uint16_t port;
    bool tls;
    std::string user, password;
  } cases[] = {
      {"amqp://broker", true, "broker", 5672, false, "", ""},
      {"amqps://broker", true, "broker", 5671, true, "", ""},
      {"amqp+ssl://broker:1234/vhost", true, "broker", 1234, true, "", ""},
      {"AMQP://u:p%40ss@127.0.0.1:5673", true, "127.0.0.1", 5673, false, "u", "p@ss"},
      {"broker:5672", false, "", 0, false, "", ""},
      {"amqp://", false, "", 0, false, "", ""},
      {"amqp://host:99999", false, "", 0, false, "", ""},
      {"amqp://host:x", false, "", 0, false, "", ""},
      {"amqp://u:%zz@host", false, "", 0, false, "", ""},
      {"amqp://ho st", false, "", 0, false, "", ""},
      // IPv6: the brackets delimit the address and are not part of the host.
      {"amqp://[::1]", true, "::1", 5672, false, "", ""},
      {"amqps://u:p@[fe80::1]:5999/x", true, "fe80::1", 5999, true, "u", "p"},
      {"amqp://[::1", false, "", 0, false, "", ""},
      {"amqp://[::1]x", false, "", 0, false, "", ""},
      {"amqp://[]:5672", false, "", 0, false, "", ""},
      {"amqp://::1]:5672", false, "", 0, false, "", ""},
      {"amqp://[sl[s]", false, "", 0, false, "", ""},
      {"amqp://[[::1]]:5672", false, "", 0, false, "", ""},
  };
  for (const auto& c : cases) {
    auto e = ParseEndpoint(c.url);
    ASSERT_EQ(e.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(e->host, c.host) << c.url;
    EXPECT_EQ(e->PortOrDefault(), c.port) << c.url;
    EXPECT_EQ(e->TLS(), c.tls) << c.url;
    EXPECT_EQ(e->user, c.user) << c.url;
    EXPECT_EQ(e->password, c.password) << c.url;
  }
}

TEST(EndpointTest, UserInformationIsEncodedAndNeverDisplayed) {
  auto url = WithUserInfo("amqps://ns.example:5671/path", "Root Key", "s3cr/t:@?x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(*url, "amqps://Root%20Key:s3cr%2Ft%3A%40%3Fx@ns.example:5671/path");
  auto back = ParseEndpoint(*url);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->user, "Root Key");
  EXPECT_EQ(back->password, "s3cr/t:@?x");
  EXPECT_EQ(DisplayEndpoint(*url), "amqps://ns.example:5671/path");
  EXPECT_EQ(DisplayEndpoint("amqp://u:secret@%zz"), "amqp://%zz");  // unparsable, still hidden
  EXPECT_FALSE(WithUserInfo("no scheme", "u", "p").has_value());
  EXPECT_EQ(*WithUserInfo("amqp://[::1]:5672", "u", "p"), "amqp://u:p@[::1]:5672");
  EXPECT_EQ(DisplayEndpoint("amqp://u:p@[::1]"), "amqp://[::1]");
}

TEST(ConfigJSONTest, LeavesOutCredentials) {
  Config config;
  config.url = "amqp://user:pw@broker:5672";
  config.authentication = "SASL";
  config.credential = "user";
  config.secret = "pw";
  config.send_timeout = std::chrono::seconds(5);
  config.max_failures_until_reconnect = 7;
  config.max_timeouts_until_reconnect = 3;
  config.identifier = "id";
  config.debug_tls = true;
  auto json = nlohmann::json::parse(ConfigJSON(config));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"AcceptMessageTimeout", "Authentication", "DebugTLS",
                                            "Identifier", "MaxTimeoutsUntilReconnect",
                                            "ReceiveTimeout", "SendTimeout", "Url"}));
  EXPECT_EQ(json["Url"], "amqp://broker:5672");
  EXPECT_EQ(json["SendTimeout"], 5000000000);
  EXPECT_EQ(ConfigJSON(config).find("pw"), std::string::npos);
}

}  // namespace
}  // namespace amqp_connection
