#include "components/http_server/session.h"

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
using tcp = net::ip::tcp;

namespace {

std::string endpointText(const tcp::endpoint& ep) {
  net::ip::address addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

bool isParseError(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

session::session(serverState& server, socket sock)
    : server_(server),
      socket_(std::move(sock)),
      timer_(socket_.get_executor()),
      buffer_(kReadBufferLimit),
      on_chunk_([](std::uint64_t, boost::beast::string_view extensions, error_code& ec) {
        if (extensions.size() > kChunkExtensionsLimit) ec = http::error::bad_chunk_extension;
      }) {}

session::~session() {
  if (id_ != 0) server_.removeSession(id_);
}

void session::Start() {
  error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) remote_addr_ = endpointText(ep);
  socket_.set_option(tcp::no_delay(true), ec);
  socket_.non_blocking(true, ec);
  accepted_ = std::chrono::steady_clock::now();
  id_ = server_.addSession(shared_from_this());
  closing_ = server_.shutdown_called.load();
  // Reserved once: a request of a few KiB then takes one read, and the buffer never grows.
  buffer_.reserve(kReadBufferLimit);
  // The first request's headers are due within the limit from the connection's start.
  armHeaderTimer(accepted_ + server_.options.read_header_timeout);
  waitRequest();
}

void session::Shutdown() {
  net::post(socket_.get_executor(), [self = shared_from_this()] {
    self->closing_ = true;
    if (self->phase_ == phase::idle) self->close();
  });
}

void session::ForceClose() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void session::waitRequest() {
  if (closing_) {
    close();
    return;
  }
  phase_ = phase::idle;
  if (buffer_.size() > 0) {  // a pipelined request has begun already
    onReadable({});
    return;
  }
  // Waiting for the next request holds no buffer and has no time limit.
  socket_.async_wait(tcp::socket::wait_read,
                     [self = shared_from_this()](error_code ec) { self->onReadable(ec); });
}

void session::onReadable(error_code ec) {
  if (phase_ != phase::idle) return;
  if (ec) {
    close();
    return;
  }
  if (!first_request_) {
    armHeaderTimer(std::chrono::steady_clock::now() + server_.options.read_header_timeout);
  }
  readHeader();
}

void session::armHeaderTimer(std::chrono::steady_clock::time_point deadline) {
  timer_.expires_at(deadline);
  timer_.async_wait([self = shared_from_this(), gen = request_gen_](error_code ec) {
    if (ec || gen != self->request_gen_) return;
    if (self->phase_ != phase::idle && self->phase_ != phase::reading) return;
    logger::Debug("http request headers not received in time",
                  {{"remote_addr", self->remote_addr_}});
    self->close();
  });
}

void session::readHeader() {
  phase_ = phase::reading;
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->on_chunk_header(on_chunk_);
  // The body's size is judged once the header is complete, so that a request with a body too
  // large can still be answered. (No limit at all, boost::none, counts as exceeded here.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, size_t) { self->onHeader(ec); });
}

void session::onHeader(error_code ec) {
  if (phase_ != phase::reading) return;  // cut by the header limit
  timer_.cancel();
  if (ec == http::error::header_limit)
    return answerError(431, "431 Request Header Fields Too Large");
  if (isParseError(ec)) return refuse(ec.message());
  if (ec) {
    close();
    return;
  }
  if (std::string_view fault = framingFault(); !fault.empty()) return refuse(fault);
  first_request_ = false;
  auto length = parser_->content_length();
  if (length && *length > kMaxBodyBytes) {
    body_too_large_ = true;
    dispatch();
    return;
  }
  if (parser_->is_done()) {
    dispatch();
    return;
  }
  readBody();
}

// framingFault tells why the header does not frame the request unambiguously, or gives
// nothing. The parser itself already refuses Content-Length beside chunked and differing
// lengths. It takes a transfer coding other than a final "chunked" as no body at all, so the
// body would be read as the next request: that, and any Transfer-Encoding on HTTP/1.0, is
// refused. An HTTP/1.1 request names exactly one Host.
std::string_view session::framingFault() const {
  const auto& msg = parser_->get();
  if (msg.find(http::field::transfer_encoding) != msg.end()) {
    if (msg.version() < 11) return "Transfer-Encoding on HTTP/1.0";
    if (!parser_->chunked()) return "final transfer coding is not chunked";
  }
  if (msg.version() >= 11 && msg.count(http::field::host) != 1) return "not exactly one Host";
  return {};
}

// refuse answers 400 to a request that cannot be read or framed, and closes the connection.
void session::refuse(std::string_view reason) {
  logger::Debug("http request refused", {{"remote_addr", remote_addr_}, {"error", reason}});
  answerError(400, "400 Bad Request");
}

void session::readBody() {
  parser_->body_limit(kMaxBodyBytes);
  auto read = [self = shared_from_this()] {
    http::async_read(self->socket_, self->buffer_, *self->parser_,
                     [self](error_code ec, size_t) { self->onBody(ec); });
  };
  const auto& msg = parser_->get();
  auto expect = msg[http::field::expect];
  if (msg.version() >= 11 &&
      EqualFold(std::string_view(expect.data(), expect.size()), "100-continue")) {
    // The client waits for this before it sends the body.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                     [self = shared_from_this(), read](error_code ec, size_t) {
                       if (self->phase_ != phase::reading) return;
                       if (ec) return self->close();
                       read();
                     });
    return;
  }
  read();
}

void session::onBody(error_code ec) {
  if (phase_ != phase::reading) return;
  if (ec == http::error::body_limit) {
    body_too_large_ = true;
  } else if (isParseError(ec)) {
    return refuse(ec.message());
  } else if (ec) {
    return close();
  }
  dispatch();
}

}  // namespace http_server
