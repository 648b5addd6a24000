// The server's body budget seen from its clients: large bodies wait while it is spent and go on
// when memory comes back; small bodies and bodiless requests never wait.
#include "components/http_server/body_budget.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "components/http_server/body_reader.h"
#include "components/http_server/server.h"
#include "components/http_server/testing/test_client.h"
#include "components/logger/testing/captured_log.h"

namespace http_server {
namespace {

using namespace std::chrono_literals;
using testing::TestClient;

constexpr size_t kKiB = 1024;

std::string Put(const std::string& path, const std::string& body) {
  return fmt::format("PUT {} HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n{}", path,
                     body.size(), body);
}

std::string PutChunked(const std::string& path, const std::string& body) {
  return fmt::format(
      "PUT {} HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n{:x}\r\n{}\r\n0\r\n\r\n",
      path, body.size(), body);
}

// BudgetServer runs a server with a small body budget whose handler keeps a request to /hold
// (and so its body's memory) until Release, and answers every other request with its body size.
class BudgetServer {
 public:
  explicit BudgetServer(ServerOptions options) {
    options.listening = [this](int port) { port_ = port; };
    auto served =
        ListenAndServe(wg_, "127.0.0.1", 0, OnHandlerThread([this](ResponseWriter& w, Request& r) {
                         if (r.path == "/hold") {
                           held_.set_value();
                           released_.wait_for(20s);
                         }
                         w.WriteHeader(200);
                         w.Write(std::to_string(r.body.size()));
                       }),
                       std::move(options));
    if (served) shutdown_ = std::move(*served);
  }
  ~BudgetServer() {
    Release();
    Shutdown();
    wg_.Wait();
  }
  // Shutdown shuts the server down (once), holding a held request.
  void Shutdown() {
    if (shutdown_) std::exchange(shutdown_, nullptr)();
  }

  int Port() const { return port_; }
  // Held waits until the handler holds the request to /hold.
  bool Held() { return held_.get_future().wait_for(10s) == std::future_status::ready; }
  void Release() {
    if (std::exchange(released_once_, true)) return;
    release_.set_value();
  }

 private:
  base::WaitGroup wg_;
  ShutdownFunc shutdown_;
  int port_ = 0;
  std::promise<void> held_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool released_once_ = false;  // the test's thread only
};

ServerOptions SmallBudget() {
  ServerOptions options;
  options.body_budget_bytes = 256 * kKiB;
  return options;
}

TEST(BodyBudgetTest, LargeBodiesWaitWhileTheBudgetIsSpentAndSmallOnesDoNot) {
  logger::CapturedLog log;
  const std::string held_body(200 * kKiB, 'h');  // leaves 56 KiB of the budget
  const std::string large(100 * kKiB, 'l');
  const std::string small(kSmallBodyBytes, 's');
  struct Case {
    std::string name, request;
  };
  const std::vector<Case> waiting = {
      {"declared length", Put("/large", large)},
      {"chunked", PutChunked("/large", large)},
      {"declared length, expecting 100-continue",
       fmt::format("PUT /large HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n"
                   "Content-Length: {}\r\n\r\n",
                   large.size())},
  };
  for (const auto& c : waiting) {
    SCOPED_TRACE(c.name);
    BudgetServer srv(SmallBudget());
    ASSERT_NE(srv.Port(), 0);
    TestClient holder(srv.Port());
    ASSERT_TRUE(holder.Send(Put("/hold", held_body)));
    ASSERT_TRUE(srv.Held());

    TestClient waiter(srv.Port());
    ASSERT_TRUE(waiter.Send(c.request));
    if (c.request.find("100-continue") != std::string::npos) {
      // The budget is taken as the body arrives: the first bytes fit, so the client is told
      // to send at once, and its body then waits.
      auto go_on = waiter.Read();
      ASSERT_TRUE(go_on);
      EXPECT_EQ(go_on->status, 100);
      ASSERT_TRUE(waiter.Send(large));
    }
    // Small bodies and bodiless requests are answered meanwhile.
    for (const std::string& request : {Put("/small", small), PutChunked("/small", small),
                                       std::string("GET /livez HTTP/1.1\r\nHost: h\r\n\r\n")}) {
      TestClient other(srv.Port());
      ASSERT_TRUE(other.Send(request));
      auto res = other.Read();
      ASSERT_TRUE(res) << request.substr(0, 40);
      EXPECT_EQ(res->status, 200);
    }
    // The large one is not answered until the held body's memory is back.
    EXPECT_FALSE(waiter.Read(300ms));
    srv.Release();
    auto held = holder.Read();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->body, std::to_string(held_body.size()));
    auto res = waiter.Read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, std::to_string(large.size()));
  }
}

TEST(BodyBudgetTest, StalledBodyIsCutAtTheBodyLimitAndGivesItsBudgetBack) {
  logger::CapturedLog log(logger::Level::kDebug);
  ServerOptions options = SmallBudget();
  options.read_body_timeout = 500ms;
  BudgetServer srv(options);
  ASSERT_NE(srv.Port(), 0);
  const std::string body(200 * kKiB, 'b');

  TestClient stalled(srv.Port());
  ASSERT_TRUE(stalled.Send(Put("/stalled", body).substr(0, 100 * kKiB)));
  TestClient waiter(srv.Port());
  ASSERT_TRUE(waiter.Send(Put("/waiter", body)));

  // The stalled body is cut without an answer, and the waiting one is read then.
  EXPECT_TRUE(stalled.ClosedByPeer());
  auto res = waiter.Read();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, std::to_string(body.size()));
  auto debug = log.Messages(logger::Level::kDebug);
  EXPECT_NE(std::find(debug.begin(), debug.end(), "http request body not received in time"),
            debug.end());
}

// Bodies take the budget as their bytes arrive: clients that declare the largest bodies and
// send nothing hold almost nothing, and a real body beside them is read and answered at once.
TEST(BodyBudgetTest, DeclaredLengthsThatNeverArriveHoldNoBudget) {
  BudgetServer srv(ServerOptions{});
  ASSERT_NE(srv.Port(), 0);
  std::vector<std::unique_ptr<TestClient>> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(std::make_unique<TestClient>(srv.Port()));
    ASSERT_TRUE(silent.back()->Send(fmt::format(
        "PUT /silent HTTP/1.1\r\nHost: h\r\nContent-Length: {}\r\n\r\n", kMaxBodyBytes)));
  }
  const std::string body(200 * kKiB, 'b');
  TestClient client(srv.Port());
  ASSERT_TRUE(client.Send(Put("/real", body)));
  // Well within the wait for the budget: the body did not wait at all.
  auto res = client.Read(std::chrono::duration_cast<std::chrono::milliseconds>(kBudgetWaitLimit));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, std::to_string(body.size()));
}

// A body that waits for the budget longer than kBudgetWaitLimit is answered 503 with
// Retry-After and its connection closes; one whose client leaves meanwhile is gone from the
// line, and shutdown answers a waiting one 503 at once.
TEST(BodyBudgetTest, WaitingBodiesEndByTheirLimitTheirClientOrShutdown) {
  logger::CapturedLog log(logger::Level::kDebug);
  const std::string held_body(200 * kKiB, 'h');
  const std::string large(100 * kKiB, 'l');
  {
    BudgetServer srv(SmallBudget());
    TestClient holder(srv.Port());
    ASSERT_TRUE(holder.Send(Put("/hold", held_body)));
    ASSERT_TRUE(srv.Held());
    // The body holds 32 KiB of the 56 KiB left and asks for 64 KiB once more than 24 KiB are
    // read: with one byte more sent, it waits only after reading all that arrived, so that the
    // client's close is what the server sees next, however the reads fall.
    const std::string request = Put("/large", large);
    const size_t head = request.find("\r\n\r\n") + 4;
    TestClient leaving(srv.Port());
    ASSERT_TRUE(leaving.Send(request.substr(0, head + 24 * kKiB + 1)));
    // The waiter comes after it in line.
    std::this_thread::sleep_for(200ms);
    TestClient waiter(srv.Port());
    ASSERT_TRUE(waiter.Send(request));
    std::this_thread::sleep_for(200ms);
    leaving.Close();
    const std::string left = "http client left while its body waited";
    auto noticed = [&] {
      auto debug = log.Messages(logger::Level::kDebug);
      return std::find(debug.begin(), debug.end(), left) != debug.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + kBudgetWaitLimit;
    while (!noticed() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(noticed());
    auto res = waiter.Read();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->header.Get("Retry-After"), kRetryAfterSeconds);
    EXPECT_TRUE(waiter.ClosedByPeer());
    // The body whose client left holds nothing: once the held one is back, the whole budget
    // is free for a body that needs all of it.
    srv.Release();
    ASSERT_TRUE(holder.Read());
    TestClient whole(srv.Port());
    const std::string all(SmallBudget().body_budget_bytes, 'a');
    ASSERT_TRUE(whole.Send(Put("/all", all)));
    auto all_res = whole.Read();
    ASSERT_TRUE(all_res);
    EXPECT_EQ(all_res->status, 200);
  }
  {
    BudgetServer srv(SmallBudget());
    TestClient holder(srv.Port());
    ASSERT_TRUE(holder.Send(Put("/hold", held_body)));
    ASSERT_TRUE(srv.Held());
    TestClient waiter(srv.Port());
    ASSERT_TRUE(waiter.Send(Put("/large", large)));
    EXPECT_FALSE(waiter.Read(300ms));
    // The shutdown waits for the held request; the waiting body is answered 503 meanwhile,
    // so that its client sends it again to the next server, before its wait would have ended.
    auto ended = std::async(std::launch::async, [&srv] { srv.Shutdown(); });
    const auto started = std::chrono::steady_clock::now();
    auto res = waiter.Read(kBudgetWaitLimit * 2);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kBudgetWaitLimit);
    srv.Release();
    ended.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->header.Get("Retry-After"), kRetryAfterSeconds);
    EXPECT_EQ(res->header.Get("Connection"), "close");
    EXPECT_TRUE(waiter.ClosedByPeer());
  }
}

TEST(BodyBudgetTest, ReturnedBytesGoToTheWaitersInTheOrderOfTheirRequestsArrival) {
  BodyBudget budget(100);
  std::vector<std::string> granted;
  auto record = [&](std::string name) {
    return [&granted, name](size_t n) { granted.push_back(fmt::format("{} {}", name, n)); };
  };
  const uint64_t a = budget.Arrival(), b = budget.Arrival(), c = budget.Arrival(),
                 d = budget.Arrival(), f = budget.Arrival();
  budget.Take(60, a, record("a"));
  budget.Take(60, b, record("b"));
  budget.Take(10, c, record("c"));  // behind b, though it would fit
  uint64_t d_ticket = budget.Take(30, d, record("d"));
  budget.Take(20, a, record("a more"));  // a arrived before every waiter: it goes first
  budget.Take(500, f, record("f"));      // more than the whole budget: cut to it
  EXPECT_EQ(granted, (std::vector<std::string>{"a 60", "a more 20"}));
  EXPECT_TRUE(budget.Cancel(d_ticket));
  EXPECT_FALSE(budget.Cancel(d_ticket));

  budget.Return(60);
  EXPECT_EQ(granted, (std::vector<std::string>{"a 60", "a more 20", "b 60", "c 10"}));
  budget.Take(5, c, record("c more"));  // before f, which arrived later
  EXPECT_EQ(granted.back(), "c more 5");
  const uint64_t g = budget.Arrival();
  EXPECT_FALSE(budget.TryTake(1, g));  // f waits before it
  EXPECT_TRUE(budget.TryTake(1, c));   // c arrived before f
  budget.Return(1);
  budget.Return(80);
  EXPECT_EQ(granted.back(), "c more 5");  // f waits for all of it
  budget.Return(15);
  EXPECT_EQ(granted.back(), "f 100");
  EXPECT_EQ(budget.Free(), 0u);
  {
    BodyLease lease(std::shared_ptr<BodyBudget>(&budget, [](BodyBudget*) {}), 100);
    BodyLease moved = std::move(lease);
    EXPECT_EQ(budget.Free(), 0u);
  }
  EXPECT_EQ(budget.Free(), 100u);
}

}  // namespace
}  // namespace http_server
