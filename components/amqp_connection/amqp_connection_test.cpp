/*
 * Tests how a connection starts up and fails, using local ports on which no broker is expected to
 * listen. Each test builds a connection through one of the two factories, then checks the returned
 * error, the captured log or the key log file. Since a failed connect is logged and not returned,
 * a factory result with a value means only that the configuration was accepted. The fixture owns
 * the context and wait group that the reconnection loops run in, and ends those loops after each
 * test.
 */
#include "components/amqp_connection/amqp_connection.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "components/amqp_connection/proton_connection.h"
#include "components/amqp_connection/testing/recorded_waits.h"
#include "components/amqp_connection/tls_key_log.h"
#include "components/base/testing/free_port.h"
#include "components/base/testing/temporary_directory.h"
#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"

namespace amqp_connection {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

using base::testing::FreePort;
using logger::FieldText;

class AMQPConnectionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Cancel comes before the wait: most tests never call Close, so their loops end only with the
    // context and Wait would otherwise block.
    cancel_();
    wg_.Wait();
  }
  std::vector<logger::Entry> Logged(const std::string& prefix) {
    std::vector<logger::Entry> out;
    for (auto& e : log_.Entries()) {
      // Matches by prefix, so a short text also finds longer messages that begin with it.
      if (e.message.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }

  // Debug level is needed because the retry messages are logged there. Declared first, the capture
  // is destroyed last, after the wait group and the context.
  logger::CapturedLog log_{logger::Level::kDebug};
  std::pair<base::Context, base::CancelFunc> scope_ =
      base::Context::WithCancel(base::Context::Background());
  // Members are initialised in declaration order, so scope_ must stay above the two copies taken
  // from it.
  base::Context ctx_ = scope_.first;
  base::CancelFunc cancel_ = scope_.second;
  base::WaitGroup wg_;
};

TEST_F(AMQPConnectionTest, UnreachableBrokerIsNotFatalAndRetriesWithGrowingDelays) {
  Config config;
  config.url = fmt::format("amqp://127.0.0.1:{}", FreePort());
  // Five waits pass, which gives five attempts by the loop on top of the one the factory makes
  // itself.
  RecordedWaits waits(5);
  auto c = NewAMQPConnectionWithDialer(ctx_, wg_, config, ProtonConnection::Dial, waits.Wait());
  ASSERT_TRUE(c.has_value()) << c.error().Text();
  EXPECT_TRUE(base::Is((*c)->IsOperational(), ErrNoConnection));
  proton::message m;
  base::Error err = (*c)->SendWithOpts(ctx_, "l", "a", m, nullptr);
  EXPECT_TRUE(base::Is(err, ErrNoConnection));
  EXPECT_EQ(err.Text(), "no connection established with AMQP server");

  auto first = Logged("failed to connect to AMQP endpoint");
  // The loop's retry messages begin with the same text, so this count must be taken before the
  // loop has logged a failed attempt.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].level, logger::Level::kError);
  EXPECT_EQ(FieldText(first[0], "endpoint"), config.url);
  EXPECT_EQ(FieldText(first[0], "package"), "murelamqp");
  // The line break after the URL is where the joined cause begins.
  EXPECT_THAT(FieldText(first[0], "error"), HasSubstr("connection failed to " + config.url + "\n"));

  // The attempts come 500 ms, 1 s, 2 s and then 5 s apart, each spread at random by up to a
  // fifth, every attempt failing; each failure names the next delay, the one then waited for.
  // The sixth wait ends the loop.
  using std::chrono::milliseconds;
  const std::vector<milliseconds> nominal = {milliseconds(500),  milliseconds(1000),
                                             milliseconds(2000), milliseconds(5000),
                                             milliseconds(5000), milliseconds(5000)};
  std::vector<base::Duration> delays = waits.Delays();
  ASSERT_EQ(delays.size(), nominal.size());
  for (size_t i = 0; i < nominal.size(); ++i) {
    // A fifth either way: the 500 ms delay must lie between 400 and 600 ms.
    EXPECT_GE(delays[i], nominal[i] * 4 / 5) << i;
    EXPECT_LE(delays[i], nominal[i] * 6 / 5) << i;
  }
  // The loop must have ended before its messages are counted; otherwise the last ones could still
  // be on their way.
  wg_.Wait();
  std::vector<std::string> retries;
  for (auto& e : Logged("failed to connect to AMQP endpoint retrying in")) {
    EXPECT_EQ(e.level, logger::Level::kDebug);
    EXPECT_EQ(FieldText(e, "package"), "murelamqp");
    retries.push_back(e.message);
  }
  // Six delays but five messages, as the failure before delays[0] was the factory's own and is
  // logged without a delay. So retries[0] names delays[1], somewhere from 800 to 1200 ms.
  ASSERT_EQ(retries.size(), 5u);
  for (size_t i = 0; i < retries.size(); ++i) {
    EXPECT_EQ(retries[i],
              fmt::format("failed to connect to AMQP endpoint retrying in {}ms",
                          std::chrono::duration_cast<milliseconds>(delays[i + 1]).count()));
  }
  EXPECT_EQ(Logged("reconnecting to amqp server").size(), 5u);
  ASSERT_EQ(Logged("closing amqp reconnection loop").size(), 1u);
  // Close succeeds although nothing was ever connected and the loop is already over. From then on
  // a send fails with ErrDestroyed, no longer with ErrNoConnection.
  EXPECT_TRUE((*c)->Close().Ok());
  EXPECT_TRUE(base::Is((*c)->SendWithOpts(ctx_, "l", "a", m, nullptr), ErrDestroyed));
}

TEST_F(AMQPConnectionTest, AzureCredentialsGoIntoTheURLButNeverIntoLogs) {
  Config config;
  config.authentication = "AZURESB";
  config.credential = "RootKey";
  config.secret = "TopSecret";
  config.url = fmt::format("amqp://127.0.0.1:{}", FreePort());
  auto c = NewAMQPConnection(ctx_, wg_, config);
  ASSERT_TRUE(c.has_value());
  // The factory's failed attempt has by now logged the endpoint and the error, the fields in which
  // the URL's user information could show.
  for (const auto& e : log_.Entries()) {
    for (const auto& f : e.fields) {
      if (auto s = std::get_if<std::string>(&f.value)) {
        EXPECT_EQ(s->find("TopSecret"), std::string::npos) << e.message;
        EXPECT_EQ(s->find("RootKey"), std::string::npos) << e.message;
      }
    }
  }
  // The authentication is still AZURESB, so these URLs are refused while the credentials are being
  // inserted, before any dial. The error text is fixed and repeats no part of the URL.
  for (const std::string url : {"not a url", "amqp://[::1"}) {
    config.url = url;
    auto bad = NewAMQPConnection(ctx_, wg_, config);
    ASSERT_FALSE(bad.has_value()) << url;
    EXPECT_EQ(bad.error().Text(), "azuresb configuration failed");
  }
}

TEST_F(AMQPConnectionTest, SendTimeoutAboveAnHourIsRefused) {
  Config config;
  config.url = fmt::format("amqp://127.0.0.1:{}", FreePort());
  config.send_timeout = std::chrono::hours(1) + std::chrono::seconds(1);
  auto bad = NewAMQPConnection(ctx_, wg_, config);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(),
            "config key \"amqp.send_timeout\": value 1h0m1s is out of range [0s, 1h0m0s]");
  // The largest the clock can hold, whose deadline would overflow.
  config.send_timeout = base::Duration::max();
  EXPECT_FALSE(NewAMQPConnection(ctx_, wg_, config).has_value());
  // The limit itself is accepted, as only values above it are refused.
  config.send_timeout = std::chrono::hours(1);
  EXPECT_TRUE(NewAMQPConnection(ctx_, wg_, config).has_value());
}

TEST_F(AMQPConnectionTest, DebugTLSWritesKeyLogOnlyForAmqps) {
  base::testing::TemporaryDirectory dir("tv-keylog");
  auto path = dir / "keys.txt";
  SetTLSKeyLogFile(path.string());
  Config config;
  config.debug_tls = true;
  config.url = fmt::format("amqp://127.0.0.1:{}", FreePort());
  ASSERT_TRUE(NewAMQPConnection(ctx_, wg_, config).has_value());
  // A plain amqp URL leaves the file uncreated even with debug_tls set.
  EXPECT_FALSE(std::filesystem::exists(path));

  // Old content and mode 0777 are set up first, so the checks below show that an existing file is
  // emptied and its permissions narrowed, not just that a new file starts out right.
  std::ofstream(path) << "old content\n";
  std::filesystem::permissions(path, std::filesystem::perms::all);
  config.url = fmt::format("amqps://127.0.0.1:{}", FreePort());
  ASSERT_TRUE(NewAMQPConnection(ctx_, wg_, config).has_value());
  // Still empty after the attempt, since without a listener there is no handshake to produce keys.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Counted before the next attempt, which would log the warning again: it is written before the
  // file is opened.
  EXPECT_EQ(Logged("enabling keylogging for tls tracing in wireshark").size(), 1u);

  // The parent directory does not exist, so the file cannot be created, and that refuses the whole
  // configuration.
  SetTLSKeyLogFile((dir / "missing" / "keys.txt").string());
  auto bad = NewAMQPConnection(ctx_, wg_, config);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "tsldebug configuration failed");
  // The path is set outside the fixture and would carry over into later tests, pointing into a
  // temporary directory.
  SetTLSKeyLogFile(kTLSKeyLogFile);
}

}  // namespace
}  // namespace amqp_connection
