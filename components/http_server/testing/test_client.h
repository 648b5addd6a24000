// TestClient: a raw HTTP/1.1 client over loopback for the server's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/http_server/headers.h"

namespace http_server::testing {

// A default one, with status 0, is what Request returns when no answer came.
struct RawResponse {
  int status = 0;
  Headers header;
  std::string body;
};

// TestClient speaks HTTP over one loopback connection; every read is bounded.
class TestClient {
 public:
  // Connects once; after a refusal Request makes a new client instead of reusing this socket.
  explicit TestClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  ~TestClient() { ::close(fd_); }

  bool Connected() const { return connected_; }

  // Send writes all of data; false when the peer is gone.
  bool Send(std::string_view data) {
    while (!data.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
      // an error instead of a SIGPIPE that would end the test.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Read gives one answer, or none when the connection closed or nothing came in time.
  std::optional<RawResponse> Read(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // One deadline covers header and body together, however many reads they take.
    auto deadline = std::chrono::steady_clock::now() + limit;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(deadline)) return std::nullopt;
    }
    RawResponse res;
    // Keeps the last field's line end, so that the loop below finds one after every line.
    std::string head = buf_.substr(0, end + 2);
    buf_.erase(0, end + 4);
    // In "HTTP/1.1 200 OK" the code starts at offset 9.
    res.status = std::atoi(head.substr(9, 3).c_str());
    for (size_t pos = head.find("\r\n") + 2; pos < head.size();) {
      size_t eol = head.find("\r\n", pos);
      std::string line = head.substr(pos, eol - pos);
      size_t colon = line.find(':');
      // For "Age: 5" the colon is at 3 and the value at 5; a value of spaces alone becomes empty.
      size_t value = line.find_first_not_of(' ', colon + 1);
      res.header.Add(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
      pos = eol + 2;
    }
    size_t length = res.header.Has("Content-Length")
                        ? std::strtoul(res.header.Get("Content-Length").c_str(), nullptr, 10)
                        : 0;
    // An answer to HEAD may state the length of a body that is not sent; waiting for it would run
    // into the deadline.
    if (res.status == 100 || head_) length = 0;
    while (buf_.size() < length) {
      if (!Fill(deadline)) return std::nullopt;
    }
    res.body = buf_.substr(0, length);
    // Bytes past this answer stay buffered for the next Read, as with pipelined answers.
    buf_.erase(0, length);
    return res;
  }

  // ClosedByPeer waits until the server closes the connection (true) or the limit passes.
  bool ClosedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Only a timeout gives 0. A poll error goes on to recv, and data that arrives is discarded.
      int r = Wait(deadline);
      if (r == 0) return false;
      char c[4096];
      ssize_t n = ::recv(fd_, c, sizeof c, 0);
      if (n <= 0) return true;
    }
  }

  void ExpectHeadResponses(bool on) { head_ = on; }

  // Close closes the connection from this side.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Keeps the destructor from closing a descriptor number that has since been reused.
    fd_ = -1;
    connected_ = false;
  }

 private:
  int Wait(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end. Less than a millisecond left rounds to
    // 0 and counts as expired.
    if (left.count() <= 0) return 0;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count()));
  }
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    // Timeout, poll error and a closed connection all look the same to Read.
    if (Wait(deadline) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool head_ = false;
  // Received bytes that Read has not consumed yet.
  std::string buf_;
};

}  // namespace http_server::testing
