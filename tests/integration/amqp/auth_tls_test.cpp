/*
 * Opens connections to a peer process and checks, from the events the peer reports, how a
 * configuration signs in and whether TLS is set up. The SASL test runs a table without TLS. The
 * TLS tests share a fixture that makes a certificate for localhost and sets the trust variable
 * before a connection opens, so that one test can connect by name and the other fail by address.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/amqp_connection/tls_key_log.h"
#include "components/base/testing/temporary_directory.h"
#include "tests/integration/amqp/testing/transport_fixture.h"

namespace amqp {
namespace {

using ::testing::HasSubstr;

TEST_F(TransportTest, SaslChoosesTheMechanism) {
  struct Case {
    // The peer's --sasl argument; the next line goes into the client's Config and URL, and the
    // last one is what the peer should report.
    std::string peer_sasl;
    std::string authentication, credential, secret, url_userinfo;
    std::string mech, user, password;
  } cases[] = {
      {"anonymous", "SASL", "", "", "", "ANONYMOUS", "", ""},
      {"anonymous", "SASL", "anonymous", "ignored", "", "ANONYMOUS", "", ""},
      {"plain", "SASL", "svc", "p@ss:w/rd", "", "PLAIN", "svc", "p@ss:w/rd"},
      {"plain", "AZURESB", "Root Key", "s3cr=t/+", "", "PLAIN", "Root Key", "s3cr=t/+"},
      {"plain", "", "", "", "u:pw@", "PLAIN", "u", "pw"},  // user information wins
      {"none", "", "", "", "", "", "", ""},                // no SASL layer at all
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.authentication + "/" + tc.credential + "/" + tc.url_userinfo);
    PeerProcess peer({"--sasl", tc.peer_sasl});
    ASSERT_NE(peer.Port(), 0);
    Config config;
    // The user information brings its own @, so "u:pw@" lands right before the host and an empty
    // one adds nothing.
    config.url = fmt::format("amqp://{}127.0.0.1:{}", tc.url_userinfo, peer.Port());
    config.authentication = tc.authentication;
    config.credential = tc.credential;
    config.secret = tc.secret;
    config.identifier = "tv-test-container";
    auto c = Open(peer, config);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->IsOperational().Ok());
    ASSERT_TRUE(SendOne(*c).Ok());
    auto conn = peer.WaitFor("connection");
    ASSERT_TRUE(conn);
    EXPECT_EQ((*conn)["container_id"], "tv-test-container");
    // An anonymous peer is checked through its connection event, a plain one through its separate
    // sasl event; for "none" a successful send is the check.
    if (tc.peer_sasl == "anonymous") {
      EXPECT_EQ((*conn)["sasl_mech"], tc.mech);
    }
    if (tc.peer_sasl == "plain") {
      auto sasl = peer.WaitFor("sasl");
      ASSERT_TRUE(sasl);
      EXPECT_EQ((*sasl)["mech"], tc.mech);
      EXPECT_EQ((*sasl)["user"], tc.user);
      EXPECT_EQ((*sasl)["password"], tc.password);
    }
    EXPECT_TRUE(c->Close().Ok());
  }
}

// TLS against a peer with a self-signed certificate for "localhost", trusted through the
// standard OpenSSL trust variable; with debug_tls the session secrets reach the key log.
class TLSTransportTest : public TransportTest {
 protected:
  void SetUp() override {
    // The certificate names localhost alone, with no entry for an IP address;
    // UntrustedNameFailsToConnect relies on that.
    std::string cmd = fmt::format(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost -keyout {0}/key.pem -out {0}/cert.pem "
        ">/dev/null 2>&1",
        dir_.Path().string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    setenv("SSL_CERT_FILE", (dir_ / "cert.pem").c_str(), 1);
  }
  void TearDown() override {
    TransportTest::TearDown();
    unsetenv("SSL_CERT_FILE");
    // Puts back the default path, since the setting outlives this test and its directory.
    amqp_connection::SetTLSKeyLogFile(amqp_connection::kTLSKeyLogFile);
  }
  base::testing::TemporaryDirectory dir_{"tv-amqp-tls"};
};

TEST_F(TLSTransportTest, SendsOverTLSAndLogsSessionKeys) {
  PeerProcess peer({"--tls", (dir_ / "cert.pem").string(), (dir_ / "key.pem").string()});
  ASSERT_NE(peer.Port(), 0);
  auto keys = dir_ / "keys.txt";
  // Set before Open, so that the secrets of the handshake already go to this file.
  amqp_connection::SetTLSKeyLogFile(keys.string());
  Config config;
  config.url = fmt::format("amqps://localhost:{}", peer.Port());
  config.debug_tls = true;
  auto c = Open(peer, config);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->IsOperational().Ok());
  ASSERT_TRUE(SendOne(*c).Ok());
  auto conn = peer.WaitFor("connection");
  ASSERT_TRUE(conn);
  EXPECT_EQ((*conn)["hostname"], "localhost");
  std::stringstream text;
  text << std::ifstream(keys).rdbuf();
  // This is the key log label of TLS 1.3 for the client's first application traffic secret, so the
  // session has to use TLS 1.3.
  EXPECT_THAT(text.str(), HasSubstr("CLIENT_TRAFFIC_SECRET_0 "));
}

TEST_F(TLSTransportTest, UntrustedNameFailsToConnect) {
  PeerProcess peer({"--tls", (dir_ / "cert.pem").string(), (dir_ / "key.pem").string()});
  Config config;
  config.url = fmt::format("amqps://127.0.0.1:{}", peer.Port());  // not the certificate's name
  auto c = Open(peer, config);
  ASSERT_TRUE(c);
  // Open still gives a connection object; the failed name check shows up as a connection that is
  // not operational.
  EXPECT_TRUE(base::Is(c->IsOperational(), amqp_connection::ErrNoConnection));
}

}  // namespace
}  // namespace amqp
