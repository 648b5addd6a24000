#include "components/http_server/session.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <limits>

#include "components/http_server/server_state.h"
#include "components/logger/logger.h"

namespace http_server {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using Tcp = net::ip::tcp;

namespace {

std::string EndpointText(const Tcp::endpoint& ep) {
  net::ip::address addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

}  // namespace

Session::Session(ServerState& server, Socket sock)
    : server_(server),
      socket_(std::move(sock)),
      timer_(socket_.get_executor()),
      buffer_(kReadBufferLimit),
      body_(server, socket_, buffer_),
      on_chunk_([](std::uint64_t, boost::beast::string_view extensions, error_code& ec) {
        if (extensions.size() > kChunkExtensionsLimit) ec = http::error::bad_chunk_extension;
      }) {}

Session::~Session() {
  if (id_ != 0) server_.RemoveSession(id_);
}

void Session::Start() {
  error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) remote_addr_ = EndpointText(ep);
  socket_.set_option(Tcp::no_delay(true), ec);
  socket_.non_blocking(true, ec);
  accepted_ = std::chrono::steady_clock::now();
  id_ = server_.AddSession(shared_from_this());
  closing_ = server_.shutdown_called.load();
  // Reserved once: a request of a few KiB then takes one read, and the buffer never grows.
  buffer_.reserve(kReadBufferLimit);
  // The first request's headers are due within the limit from the connection's start.
  ArmHeaderTimer(accepted_ + server_.options.read_header_timeout);
  WaitRequest();
}

void Session::Shutdown() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    self->closing_ = true;
    // A body that waits for memory would only wait on: it is answered at once, so that its
    // client sends it again, to the next server.
    if (self->body_.Waiting()) {
      return self->AnswerError(503, "503 Service Unavailable", kRetryAfterSeconds);
    }
    if (self->phase_ == Phase::kIdle) self->ArmGrace();
  });
}

void Session::ForceClose() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void Session::WaitRequest() {
  phase_ = Phase::kIdle;
  if (buffer_.size() > 0) {  // a pipelined request has begun already
    OnReadable({});
    return;
  }
  if (closing_) ArmGrace();
  // Waiting for the next request reads nothing and has no time limit; the connection keeps its
  // read buffer, reserved once when it was accepted.
  socket_.async_wait(Tcp::socket::wait_read,
                     [self = shared_from_this()](error_code ec) { self->OnReadable(ec); });
}

void Session::OnReadable(error_code ec) {
  if (phase_ != Phase::kIdle) return;
  if (ec) {
    Close();
    return;
  }
  // The first request's limit runs from the connection's start; the grace may have taken its
  // timer meanwhile.
  if (!first_request_) {
    ArmHeaderTimer(std::chrono::steady_clock::now() + server_.options.read_header_timeout);
  } else if (closing_) {
    ArmHeaderTimer(accepted_ + server_.options.read_header_timeout);
  }
  ReadHeader();
}

// A request that has begun to arrive when the grace ends is read and answered: its client
// sent it before it could know of the shutdown. It is bounded like any other, by the header
// and body limits, and by the shutdown's own limit, which cuts off what is left.
void Session::ArmGrace() {
  auto deadline = std::chrono::steady_clock::now() + kDrainGrace;
  if (first_request_) {
    deadline = std::min(deadline, accepted_ + server_.options.read_header_timeout);
  }
  timer_.expires_at(deadline);
  timer_.async_wait([self = shared_from_this(), gen = request_gen_](error_code ec) {
    if (ec || gen != self->request_gen_ || self->phase_ != Phase::kIdle) return;
    // The timer may be handled before the readiness of bytes that came in time.
    error_code available_ec;
    if (self->socket_.available(available_ec) > 0 && !available_ec) return;
    self->Close();
  });
}

// ArmHeaderTimer closes the connection when the request's headers are not read by the deadline.
void Session::ArmHeaderTimer(std::chrono::steady_clock::time_point deadline) {
  timer_.expires_at(deadline);
  timer_.async_wait([self = shared_from_this(), gen = request_gen_](error_code ec) {
    if (ec || gen != self->request_gen_) return;
    if (self->phase_ != Phase::kIdle && self->phase_ != Phase::kReading) return;
    logger::Debug("http request headers not received in time",
                  {{"remote_addr", self->remote_addr_}});
    self->Close();
  });
}

void Session::ReadHeader() {
  phase_ = Phase::kReading;
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->on_chunk_header(on_chunk_);
  // The body's size is judged once the header is complete, so that a request with a body too
  // large can still be answered. (No limit at all, boost::none, counts as exceeded here.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, size_t) { self->OnHeader(ec); });
}

void Session::OnHeader(error_code ec) {
  if (phase_ != Phase::kReading) return;  // cut by the header limit
  timer_.cancel();
  if (ec == http::error::header_limit)
    return AnswerError(431, "431 Request Header Fields Too Large");
  if (IsParseError(ec)) return Refuse(ec.message());
  if (ec) {
    Close();
    return;
  }
  if (std::string_view fault = FramingFault(); !fault.empty()) return Refuse(fault);
  first_request_ = false;
  auto length = parser_->content_length();
  if (length && *length > kMaxBodyBytes) {
    body_too_large_ = true;
    Dispatch();
    return;
  }
  if (parser_->is_done()) {
    Dispatch();
    return;
  }
  body_.Start(
      *parser_, shared_from_this(),
      [this](BodyReader::Outcome outcome, std::string_view reason) { OnBody(outcome, reason); });
}

// FramingFault tells why the header does not frame the request unambiguously, or gives
// nothing. The parser itself already refuses Content-Length beside chunked and differing
// lengths. It takes a transfer coding other than a final "chunked" as no body at all, so the
// body would be read as the next request: that, and any Transfer-Encoding on HTTP/1.0, is
// refused. An HTTP/1.1 request names exactly one Host.
std::string_view Session::FramingFault() const {
  const auto& msg = parser_->get();
  if (msg.find(http::field::transfer_encoding) != msg.end()) {
    if (msg.version() < 11) return "Transfer-Encoding on HTTP/1.0";
    if (!parser_->chunked()) return "final transfer coding is not chunked";
  }
  if (msg.version() >= 11 && msg.count(http::field::host) != 1) return "not exactly one Host";
  return {};
}

// Refuse answers 400 to a request that cannot be read or framed, and closes the connection.
void Session::Refuse(std::string_view reason) {
  logger::Debug("http request refused", {{"remote_addr", remote_addr_}, {"error", reason}});
  AnswerError(400, "400 Bad Request");
}

void Session::OnBody(BodyReader::Outcome outcome, std::string_view reason) {
  if (phase_ != Phase::kReading) return;
  if (!reason.empty()) logger::Debug(std::string(reason), {{"remote_addr", remote_addr_}});
  switch (outcome) {
    case BodyReader::Outcome::kRead:
      return Dispatch();
    case BodyReader::Outcome::kTooLarge:
      body_too_large_ = true;
      return Dispatch();
    case BodyReader::Outcome::kIllFormed:
      return Refuse(reason);
    case BodyReader::Outcome::kBusy:
      return AnswerError(503, "503 Service Unavailable", kRetryAfterSeconds);
    case BodyReader::Outcome::kLost:
      return Close();
  }
}

}  // namespace http_server
