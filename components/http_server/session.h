// session: one HTTP connection of the server. Internal to the server.
#pragma once

// clang-format off
#include <utility>  // before Asio: it needs std::exchange under C++23
// clang-format on

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/base/context.h"
#include "components/http_server/body_reader.h"
#include "components/http_server/incoming_body.h"
#include "components/http_server/response_recorder.h"

namespace http_server {

class ServerState;

// Session owns one connection's socket, timer and buffer and reads requests from it one after
// another (their bodies through its BodyReader), hands each complete request to the handler
// pool and writes the answer. Every member is touched only on the connection's strand (the
// socket's executor); other threads enter through Post.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The connection's strand, named by its type: no type-erased executor on every operation.
  using Executor = ConnectionExecutor;
  using Socket = ConnectionSocket;

  Session(ServerState& server, Socket sock);
  ~Session();

  // Start registers the connection and reads its first request (strand).
  void Start();
  // Shutdown makes the connection close after it has answered what it has begun to read, each
  // answer with "Connection: close"; an idle one first has kDrainGrace to bring its next request
  // (any thread).
  void Shutdown();
  // ForceClose closes the connection now, whatever it is doing (any thread).
  void ForceClose();

 private:
  enum class Phase { kIdle, kReading, kHandling, kWriting, kClosed };

  void WaitRequest();
  // ArmGrace closes the idle connection of a server that shuts down unless its next request
  // begins to arrive within kDrainGrace.
  void ArmGrace();
  void OnReadable(boost::system::error_code ec);
  void ArmHeaderTimer(std::chrono::steady_clock::time_point deadline);
  void ReadHeader();
  void OnHeader(boost::system::error_code ec);
  std::string_view FramingFault() const;
  void Refuse(std::string_view reason);
  void OnBody(BodyReader::Outcome outcome, std::string_view reason);
  std::shared_ptr<Request> NewRequest();
  void Dispatch();
  // Resumer gives the function of Request::ContinueWhenCalled for the request being handled.
  std::function<void()> Resumer();
  void Resume();
  // OnResumerDropped answers 500 when the function of Request::ContinueWhenCalled was dropped
  // uncalled (strand).
  void OnResumerDropped(uint64_t gen);
  void WatchClient();
  void OnHandled(const ResponseRecorder& answer);
  void AnswerError(int status, std::string_view text, std::string_view retry_after = {});
  void Write(bool keep_alive);
  void OnWrite(boost::system::error_code ec, bool keep_alive);
  void LingerClose();
  void Drain();
  void Close();

  ServerState& server_;
  Socket socket_;
  ConnectionTimer timer_;  // the headers' limit, the drain's grace, and the linger before closing
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  BodyReader body_;
  // The parser keeps a reference to this callback, so it lives as long as the session.
  std::function<void(std::uint64_t, boost::beast::string_view, boost::system::error_code&)>
      on_chunk_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
  std::string remote_addr_;
  std::chrono::steady_clock::time_point accepted_;
  uint64_t id_ = 0;
  uint64_t request_gen_ = 0;  // counts requests; stale completions compare it
  Phase phase_ = Phase::kIdle;
  bool first_request_ = true;
  bool closing_ = false;  // the server shuts down: close once idle, after the grace
  bool body_too_large_ = false;
  bool request_keep_alive_ = false;
  bool head_request_ = false;
  unsigned version_ = 11;
  base::CancelFunc cancel_request_;   // ends the context of the request being handled
  std::shared_ptr<Request> waiting_;  // the request whose handler waits to be called again
  friend struct Request;
};

}  // namespace http_server
