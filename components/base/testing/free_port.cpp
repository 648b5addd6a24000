/*
 * Finds a port by binding a short-lived socket to random candidates from 20000 to 32000, for at
 * most 200 attempts.
 */
#include "components/base/testing/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>

namespace base::testing {

int FreePort() {
  static std::mutex mu;
  static std::mt19937 random{std::random_device{}()};  // guarded by mu
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    int port;
    {
      std::lock_guard lock(mu);
      port = pick(random);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket no candidate can be tested, so the search ends at once.
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // A successful bind shows the port is free; closing the socket releases it for the caller.
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace base::testing
