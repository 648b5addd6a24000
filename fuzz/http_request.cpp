// Raw bytes into the HTTP server's request handling: each input is sent on a fresh loopback
// connection to a server running with its production limits, the sending side is then closed,
// and the answer is read until the server closes the connection. The server must neither crash
// nor keep the half-closed connection open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "components/base/wait_group.h"
#include "components/http_server/server.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace std::chrono_literals;

// kCloseTimeout bounds the wait for the server to close a connection whose client has sent
// everything; the read-header timeout of the server is shorter.
constexpr auto kCloseTimeout = 10s;

struct Server {
  base::WaitGroup wg;
  http_server::ShutdownFunc shutdown;
  int port = 0;
};
Server* running = nullptr;

// Answer exercises what handlers do with a request: headers, the body, the query, answering on
// the network thread or on a handler thread.
void Answer(http_server::ResponseWriter& w, http_server::Request& r) {
  if (r.path.starts_with("/slow") && r.OnNetworkThread()) {
    r.ContinueOnHandlerThread();
    return;
  }
  w.Header().Set("Content-Type", r.header.Get("Content-Type"));
  w.Header().Add("X-Query", r.query);
  if (r.body_too_large) {
    w.WriteHeader(413);
    return;
  }
  if (r.method == "HEAD") w.WriteHeader(204);
  w.Write(r.method + " " + r.path + " " + std::to_string(r.body.size()));
}

void Stop() {
  running->shutdown();
  running->wg.Wait();
}

// ConnectLoopback connects from a source address that changes with every call (127.0.1.0 to
// 127.0.255.255): each closed connection holds its address pair in TIME_WAIT for a minute, and
// thousands of inputs a second would otherwise use up the ports of one source address. A
// failed connect is tried again for a while before it counts as a fault of the harness.
int ConnectLoopback(int port) {
  static uint32_t next_source = 0;
  const auto deadline = std::chrono::steady_clock::now() + kCloseTimeout;
  while (true) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000100u + next_source++ % 0xff00u);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      return fd;
    }
    const int error = errno;
    close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "cannot connect to the server: %s\n", std::strerror(error));
      std::abort();
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Exchange sends the input and reads until the server closes; false when it did not close in
// time. A reset counts as closed.
bool Exchange(int fd, const uint8_t* data, size_t size) {
  const auto deadline = std::chrono::steady_clock::now() + kCloseTimeout;
  size_t sent = 0;
  bool write_open = true;
  char buffer[16384];
  while (true) {
    if (write_open && sent == size) {
      shutdown(fd, SHUT_WR);
      write_open = false;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    if (poll(&p, 1, static_cast<int>(left.count())) < 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return true;
    }
    if (write_open && (p.revents & POLLOUT)) {
      ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n < 0) return true;  // the server closed while the input was still being sent
      sent += static_cast<size_t>(n);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogger();
  running = new Server;
  auto bound = std::make_shared<std::promise<int>>();
  http_server::ServerOptions options;
  options.read_header_timeout = 2s;
  options.max_handler_threads = 4;
  options.listening = [bound](int port) { bound->set_value(port); };
  running->shutdown = http_server::StartServer(running->wg, "127.0.0.1", 0, Answer, options);
  auto port = bound->get_future();
  if (port.wait_for(10s) != std::future_status::ready) std::abort();
  running->port = port.get();
  std::atexit(Stop);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = ConnectLoopback(running->port);
  bool closed = Exchange(fd, data, size);
  close(fd);
  if (!closed) {
    std::fprintf(stderr, "the server kept a half-closed connection open\n");
    std::abort();
  }
  return 0;
}
