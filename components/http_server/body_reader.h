// BodyReader: reads the body of a connection's request within the server's body budget. Internal
// to the server.
#pragma once

// clang-format off
#include <utility>  // before Asio: it needs std::exchange under C++23
// clang-format on

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "components/http_server/body_budget.h"
#include "components/http_server/incoming_body.h"

namespace http_server {

class ServerState;

// The connection's strand and the types that run on it, named by their type: no type-erased
// executor on every operation.
using ConnectionExecutor = boost::asio::strand<boost::asio::io_context::executor_type>;
using ConnectionSocket = boost::asio::ip::tcp::socket::rebind_executor<ConnectionExecutor>::other;
using ConnectionTimer =
    boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                      boost::asio::wait_traits<std::chrono::steady_clock>,
                                      ConnectionExecutor>;
using RequestParser = boost::beast::http::request_parser<IncomingBody>;

// kBudgetWaitLimit bounds how long a request waits in line for the body budget; then it is
// answered 503 and its connection closes.
inline constexpr auto kBudgetWaitLimit = std::chrono::seconds(3);
// kRetryAfterSeconds is the Retry-After of that answer.
inline constexpr std::string_view kRetryAfterSeconds = "3";
// kBodyStallLimit cuts a body of which nothing has arrived for this long (the connection
// closes), so that a client that stops sending gives its memory back long before the limit on
// the whole body.
inline constexpr auto kBodyStallLimit = std::chrono::seconds(10);

// IsParseError tells whether ec is the parser's verdict on what the client sent.
inline bool IsParseError(const boost::system::error_code& ec) {
  namespace http = boost::beast::http;
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// BodyReader reads one request body after another for its connection. A body of a declared
// length up to kSmallBodyBytes, or a chunked one until it passes that size, is read freely and
// never waits. Any other takes the server's body budget for the bytes as they arrive (in steps
// that double what it holds, never past its declared length), not for the length it declares,
// and once it is read, for what handling it builds (ServerOptions::handling_bytes). A step that
// is not free waits in line in the order of the requests' arrival, at most kBudgetWaitLimit, and
// while it waits a client that leaves is noticed. The whole body must arrive within the
// server's read_body_timeout, with no pause longer than kBodyStallLimit (waits for the budget
// count toward neither). Every member is touched
// only on the connection's strand.
class BodyReader {
 public:
  // Outcome ends a body's reading: read (its lease then goes with the request), larger than
  // kMaxBodyBytes, refused as ill-formed (400), refused for the budget (503, closing), or lost:
  // the client left, stalled or ran out of time (the connection closes without an answer). The
  // reason says why, when the connection has something to log.
  enum class Outcome { kRead, kTooLarge, kIllFormed, kBusy, kLost };
  using Done = std::function<void(Outcome, std::string_view reason)>;

  BodyReader(ServerState& server, ConnectionSocket& socket, boost::beast::flat_buffer& buffer);

  // Start reads the body of the parser's request, whose header has been read, and calls done
  // once on the strand unless Stop comes first. The owner (the connection) is kept alive by
  // the operations in progress.
  void Start(RequestParser& parser, const std::shared_ptr<void>& owner, Done done);
  // Waiting tells whether the body waits for the budget.
  bool Waiting() const { return waiting_; }
  // Stop ends the reading without a call of done, and gives back what the body holds.
  void Stop();
  // TakeLease gives what a body that was read holds of the budget.
  BodyLease TakeLease() { return std::move(lease_); }

 private:
  void ReadPart();
  void OnPart(uint64_t gen, boost::system::error_code ec);
  void OnRead();
  void Wait(size_t bytes);
  void OnBudget(uint64_t gen, size_t bytes);
  void WatchClient();
  void ArmTimer();
  void OnTimer();
  void Finish(Outcome outcome, std::string_view reason = {});
  // Detach ends the read under way: its handlers, timer and place in the budget's queue, and the
  // session it holds; the lease of what it read stays.
  void Detach();
  // Need gives the bytes the body must hold before its next read; 0 when it reads freely.
  size_t Need() const;
  // SetGrowthLimit sets how far the body's text may grow without asking (IncomingText).
  void SetGrowthLimit();

  ServerState& server_;
  ConnectionSocket& socket_;
  boost::beast::flat_buffer& buffer_;
  ConnectionTimer timer_;
  RequestParser* parser_ = nullptr;
  std::weak_ptr<void> owner_;
  Done done_;
  BodyLease lease_;
  uint64_t gen_ = 0;      // counts bodies and their ends; stale completions compare it
  uint64_t arrival_ = 0;  // the request's place in the budget's line
  uint64_t ticket_ = 0;   // of the budget wait; 0 when not waiting
  // started_: when the body began, moved on by the waits for the budget, which do not count.
  std::chrono::steady_clock::time_point started_, progress_, wait_began_, wait_deadline_;
  bool waiting_ = false;
  bool read_ = false;  // the whole body has arrived
  bool send_continue_ = false;
};

}  // namespace http_server
