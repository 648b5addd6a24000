#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "components/http_server/server.h"
#include "components/http_server/testing/loopback_listener.h"
#include "components/http_server/testing/test_client.h"
#include "components/logger/testing/captured_log.h"

namespace http_server {
namespace {

using namespace std::chrono_literals;
using testing::TestClient;

constexpr std::string_view kShutdownError = "http server shutdown error: context deadline exceeded";

std::string Get(std::string_view path) {
  return fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", path);
}

// ServerDrainTest runs servers whose handler answers with the request's path, holding a request
// to /hold until Release.
class ServerDrainTest : public ::testing::Test {
 protected:
  Handler Answer() {
    return OnHandlerThread([this](ResponseWriter& w, Request& r) {
      if (r.path == "/hold") {
        held_.set_value();
        released_.wait_for(20s);
      }
      w.WriteHeader(200);
      w.Write(r.path);
    });
  }
  // Start runs a server on a free loopback port and gives the port (0 when it did not listen).
  int Start() {
    int port = 0;
    ServerOptions options;
    options.listening = [&port](int p) { port = p; };
    auto served = ListenAndServe(wg_, "127.0.0.1", 0, Answer(), std::move(options));
    if (served) shutdown_ = std::move(*served);
    return port;
  }
  bool Held() { return held_.get_future().wait_for(10s) == std::future_status::ready; }
  void Release() { release_.set_value(); }
  // WaitStoppedAccepting waits until the shutdown has stopped accepting: by then every
  // connection has been told to drain, before anything it reads afterwards.
  bool WaitStoppedAccepting() {
    for (int i = 0; i < 1000 && !Logged("http server stopped"); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return Logged("http server stopped");
  }
  bool Logged(std::string_view message) {
    auto messages = log_.Messages(logger::Level::kInfo);
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  logger::CapturedLog log_;
  base::WaitGroup wg_;
  ShutdownFunc shutdown_;
  std::promise<void> held_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// A connection is answered, with "Connection: close", whatever it had begun to send when the
// shutdown began or begins to send within the grace; one that sends nothing is closed after
// the grace. Either way the shutdown ends well within its limit (10 s).
TEST_F(ServerDrainTest, EveryRequestBegunWithinTheGraceIsAnsweredWithConnectionClose) {
  struct Case {
    std::string name;
    bool first_answered;  // the connection is an idle keep-alive one when the shutdown begins
    bool held;            // a request to /hold is being handled when the shutdown begins
    std::vector<std::string> after;  // sent once the shutdown has begun, past the grace apart
    std::string answered;            // the path answered, none when the connection just closes
  };
  const std::vector<Case> cases = {
      {"keep-alive, next request just after the shutdown began",
       true,
       false,
       {Get("/next")},
       "/next"},
      {"new connection, first request just after the shutdown began",
       false,
       false,
       {Get("/next")},
       "/next"},
      {"request in flight at the shutdown", true, true, {}, "/hold"},
      {"keep-alive, header begun within the grace and ended after it",
       true,
       false,
       {"GET /next HTTP/1.1\r\n", "Host: h\r\n\r\n"},
       "/next"},
      {"keep-alive, nothing sent", true, false, {}, ""},
      {"new connection, nothing sent", false, false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    held_ = {};
    release_ = {};
    released_ = release_.get_future().share();
    int port = Start();
    ASSERT_NE(port, 0);
    TestClient client(port);
    {
      // Connections are accepted in the order they came: once a later one is answered, this
      // one is the server's.
      TestClient probe(port);
      ASSERT_TRUE(probe.Send(Get("/probe")));
      ASSERT_TRUE(probe.Read());
    }
    if (c.first_answered) {
      ASSERT_TRUE(client.Send(Get("/first")));
      auto first = client.Read();
      ASSERT_TRUE(first);
      EXPECT_FALSE(first->header.Has("Connection"));  // kept alive
    }
    if (c.held) {
      ASSERT_TRUE(client.Send(Get("/hold")));
      ASSERT_TRUE(Held());
    }
    auto done = std::async(std::launch::async, [this] { shutdown_(); });
    EXPECT_TRUE(WaitStoppedAccepting());
    if (c.held) Release();
    for (size_t i = 0; i < c.after.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(kDrainGrace + 500ms);
      EXPECT_TRUE(client.Send(c.after[i]));
    }
    if (!c.answered.empty()) {
      auto res = client.Read();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, c.answered);
      EXPECT_EQ(res->header.Get("Connection"), "close");
    }
    EXPECT_TRUE(client.ClosedByPeer());
    ASSERT_EQ(done.wait_for(15s), std::future_status::ready);
    wg_.Wait();
    EXPECT_FALSE(Logged(kShutdownError));
    EXPECT_TRUE(Logged("http server shutdown complete"));
  }
}

// The listener's descriptor is closed at the shutdown, never shut down: a duplicate kept
// meanwhile (the service manager's, across a restart) still queues the connections that come,
// and the next server, handed it, answers them. So a restart refuses no connection.
TEST_F(ServerDrainTest, ConnectionsQueuedOnAKeptListenerAreAnsweredByTheNextServer) {
  for (bool handed_over : {false, true}) {
    SCOPED_TRACE(handed_over ? "first server handed a listener" : "first server bound its port");
    log_.Clear();
    int port = 0;
    int kept = -1;  // the service manager's copy
    ServerOptions options;
    options.listening = [&port](int p) { port = p; };
    base::Result<ShutdownFunc> first;
    if (handed_over) {
      int fd = testing::ListenOnLoopback();
      ASSERT_GE(fd, 0);
      kept = ::dup(fd);
      first = ListenAndServeOn(wg_, fd, Answer(), std::move(options));
    } else {
      options.listening_socket = [&kept](int fd) { kept = ::dup(fd); };
      first = ListenAndServe(wg_, "127.0.0.1", 0, Answer(), std::move(options));
    }
    ASSERT_TRUE(first);
    ASSERT_GE(kept, 0);
    ASSERT_NE(port, 0);
    TestClient before(port);
    ASSERT_TRUE(before.Send(Get("/before")));
    ASSERT_TRUE(before.Read());
    (*first)();
    wg_.Wait();
    EXPECT_TRUE(before.ClosedByPeer());

    // No server runs: the connection waits in the kept listener's queue.
    TestClient between(port);
    ASSERT_TRUE(between.Connected());
    ASSERT_TRUE(between.Send(Get("/between")));
    auto kept_port = ListenerPort(kept);
    ASSERT_TRUE(kept_port);
    EXPECT_EQ(*kept_port, port);
    auto next = ListenAndServeOn(wg_, kept, Answer());
    ASSERT_TRUE(next);
    EXPECT_TRUE(Logged(fmt::format("HTTP interface starting on 127.0.0.1:{}", port)));
    auto res = between.Read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "/between");
    (*next)();
    wg_.Wait();
    // With no copy left, the listener is gone.
    TestClient after(port);
    EXPECT_FALSE(after.Connected());
    EXPECT_FALSE(Logged(kShutdownError));
  }
}

// A descriptor that is not a listening TCP socket is refused, and closed by ListenAndServeOn.
TEST_F(ServerDrainTest, OnlyAListeningTcpSocketIsTakenOver) {
  auto bound_unlistening = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
  };
  auto pipe_end = [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
  };
  struct Case {
    std::string name;
    std::function<int()> open;
    std::string error;  // after "listener N: "
  };
  const std::vector<Case> cases = {
      {"TCP socket, bound, not listening", bound_unlistening, "not a listening TCP socket"},
      {"UDP socket", [] { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); },
       "not a listening TCP socket"},
      {"pipe", pipe_end, "Socket operation on non-socket"},
      {"closed descriptor",
       [] {
         int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ::close(fd);
         return fd;
       },
       "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = c.open();
    ASSERT_GE(fd, 0);
    const std::string error = fmt::format("listener {}: {}", fd, c.error);
    auto port = ListenerPort(fd);
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().Text(), error);
    auto served = ListenAndServeOn(wg_, fd, Answer());
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().Text(), error);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
  }
  wg_.Wait();  // no task was started
  EXPECT_TRUE(log_.Entries().empty());
}

}  // namespace
}  // namespace http_server
