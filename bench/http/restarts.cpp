// Restarts of the HTTP server under keep-alive load, in one process: 8 clients post on loopback
// while the server is shut down and started again, either on the same listening socket (a
// duplicate kept meanwhile, as the service manager's descriptor store keeps it) or binding the
// port afresh. Counts the requests answered, those that got no answer, and the connections
// refused. Usage: restarts [RESTARTS] [CLIENTS]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "components/base/wait_group.h"
#include "components/http_server/server.h"
#include "components/http_server/testing/test_client.h"
#include "components/logger/logger.h"

namespace {

using namespace std::chrono_literals;
using http_server::testing::TestClient;

constexpr std::string_view kDocument = R"({"sets":[{"id":1,"data":"AAECAwQFBgc="}]})";
// The gap between one server's end and the next one's start: a process's exit and start.
constexpr auto kGap = 100ms;
constexpr auto kServing = 300ms;

struct Counts {
  std::atomic<long> answered{0}, unanswered{0}, refused{0};
};

void Ok(http_server::ResponseWriter& w, http_server::Request&) { w.WriteHeader(200); }

// Post posts the document again and again on a keep-alive connection until stopped, and opens
// another when the server closes one.
void Post(int port, Counts& counts, const std::atomic<bool>& stop) {
  const std::string request = "POST /v1.0/measurements HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                              std::to_string(kDocument.size()) + "\r\n\r\n" +
                              std::string(kDocument);
  std::unique_ptr<TestClient> conn;
  while (!stop.load()) {
    if (!conn) {
      conn = std::make_unique<TestClient>(port);
      if (!conn->Connected()) {
        ++counts.refused;
        conn.reset();
        std::this_thread::sleep_for(5ms);
        continue;
      }
    }
    auto res = conn->Send(request) ? conn->Read(5s) : std::nullopt;
    if (!res) {
      ++counts.unanswered;
      conn.reset();
      continue;
    }
    ++counts.answered;
    if (res->header.Get("Connection") == "close") conn.reset();
  }
}

int ListenOnLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  return fd;
}

void Run(bool handover, int restarts, int clients) {
  const int kept = ListenOnLoopback();
  const int port = *http_server::ListenerPort(kept);
  base::WaitGroup wg;
  auto start = [&] {
    auto served = handover ? http_server::ListenAndServeOn(wg, ::dup(kept), Ok)
                           : http_server::ListenAndServe(wg, "127.0.0.1", port, Ok);
    if (!served) {
      std::fprintf(stderr, "%s\n", served.error().Text().c_str());
      std::exit(1);
    }
    return std::move(*served);
  };
  if (!handover) ::close(kept);  // only its port: every server binds it afresh
  auto shutdown = start();

  Counts counts;
  std::atomic<bool> stop{false};
  std::vector<std::jthread> posting;
  for (int c = 0; c < clients; ++c) {
    posting.emplace_back([&] { Post(port, counts, stop); });
  }
  const auto began = std::chrono::steady_clock::now();
  for (int r = 0; r < restarts; ++r) {
    std::this_thread::sleep_for(kServing);
    shutdown();
    wg.Wait();
    std::this_thread::sleep_for(kGap);
    shutdown = start();
  }
  std::this_thread::sleep_for(kServing);
  stop = true;
  posting.clear();
  shutdown();
  wg.Wait();
  if (handover) ::close(kept);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%-9s %8d %9ld %11ld %8ld %9.1f\n", handover ? "handover" : "rebind", restarts,
              counts.answered.load(), counts.unanswered.load(), counts.refused.load(), seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int restarts = argc > 1 ? std::atoi(argv[1]) : 20;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
  logger::SetLevel(logger::Level::kWarning);
  std::printf("%-9s %8s %9s %11s %8s %9s\n", "listener", "restarts", "answered", "unanswered",
              "refused", "seconds");
  Run(true, restarts, clients);
  Run(false, restarts, clients);
  return 0;
}
