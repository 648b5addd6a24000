#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "components/chain_monitoring/spooler.h"
#include "components/metrics/metrics.h"

namespace metrics {
namespace {

using namespace std::chrono_literals;

struct Answer {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;
};

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

int ConnectLoopback(int port) {
  // The server starts listening in the background; retry for a bounded time.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(25ms);
  }
  return -1;
}

// Request sends one request with "Connection: close" and reads the answer until the server
// closes the connection; every read is bounded.
std::optional<Answer> Request(int port, const std::string& method, const std::string& target,
                              const std::string& extra_headers = "") {
  int fd = ConnectLoopback(port);
  if (fd < 0) return std::nullopt;
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto end = data.find("\r\n\r\n");
  if (end == std::string::npos || data.size() < 12) return std::nullopt;
  return Answer{std::stoi(data.substr(9, 3)), data.substr(0, end), data.substr(end + 4)};
}

std::string Gunzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

bool HasHeader(const std::string& head, const std::string& field) {
  return head.find("\r\n" + field + "\r\n") != std::string::npos || head.ends_with("\r\n" + field);
}

TEST(ServeMetricsTest, ServesTheExpositionOnItsOwnPort) {
  chain_monitoring::Spooler spooler;
  Metrics metrics(spooler);
  base::WaitGroup wg;
  int port = FreePort();
  Config config;
  config.prometheus = PrometheusConfig{.port = port, .enabled = true};
  ASSERT_FALSE(metrics.Configure(base::Context::Background(), wg, &config, nullptr));
  metrics.RecordAMQPSend(Prefix::kToZELK, "addr", "events", "sent_ok", "tx",
                         std::chrono::steady_clock::now());
  auto shutdown = metrics.ServeMetrics(wg);
  ASSERT_TRUE(shutdown) << shutdown.error().Text();
  const std::string series =
      R"(amqp_messages_total{direction="tx",message_type="events",result="sent_ok",topic="addr"} 1)";

  auto plain = Request(port, "GET", "/metrics");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->status, 200);
  EXPECT_TRUE(HasHeader(plain->head, "Content-Type: text/plain; version=0.0.4; charset=utf-8"))
      << plain->head;
  EXPECT_NE(plain->body.find(series), std::string::npos) << plain->body;

  auto zipped = Request(port, "POST", "/metrics", "Accept-Encoding: gzip\r\n");
  ASSERT_TRUE(zipped.has_value());
  EXPECT_EQ(zipped->status, 200);
  EXPECT_TRUE(HasHeader(zipped->head, "Content-Encoding: gzip")) << zipped->head;
  EXPECT_NE(Gunzip(zipped->body).find(series), std::string::npos);

  auto other = Request(port, "GET", "/other");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->status, 404);

  (*shutdown)();
  wg.Wait();
}

TEST(ServeMetricsTest, GivesTheErrorWhenItsPortIsTaken) {
  chain_monitoring::Spooler spooler;
  Metrics metrics(spooler);
  base::WaitGroup wg;
  Config config;
  config.prometheus = PrometheusConfig{.port = FreePort(), .enabled = true};
  ASSERT_FALSE(metrics.Configure(base::Context::Background(), wg, &config, nullptr));
  auto first = metrics.ServeMetrics(wg);
  ASSERT_TRUE(first) << first.error().Text();
  auto second = metrics.ServeMetrics(wg);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().Text().find("Address already in use"), std::string::npos)
      << second.error().Text();
  (*first)();
  wg.Wait();
}

TEST(ServeMetricsTest, StartsNothingWithoutPrometheus) {
  chain_monitoring::Spooler spooler;
  Metrics metrics(spooler);
  base::WaitGroup wg;
  metrics.ServeMetrics(wg).value()();  // not configured
  Config config;
  config.chain_monitoring = true;
  ASSERT_FALSE(metrics.Configure(base::Context::Background(), wg, &config, nullptr));
  metrics.ServeMetrics(wg).value()();
  wg.Wait();  // returns at once: nothing was started
}

}  // namespace
}  // namespace metrics
