#include "components/http_server/body_reader.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "components/http_server/headers.h"
#include "components/http_server/server_state.h"

namespace http_server {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// kUnbudgetedBytes is what a chunked body may hold before it takes budget: it is small up to
// kSmallBodyBytes, and one read adds at most the read buffer's size.
constexpr size_t kUnbudgetedBytes = kSmallBodyBytes + kReadBufferLimit;

}  // namespace

BodyReader::BodyReader(ServerState& server, ConnectionSocket& socket,
                       boost::beast::flat_buffer& buffer)
    : server_(server), socket_(socket), buffer_(buffer), timer_(socket.get_executor()) {}

void BodyReader::Start(RequestParser& parser, const std::shared_ptr<void>& owner, Done done) {
  parser_ = &parser;
  owner_ = owner;
  done_ = std::move(done);
  ++gen_;
  lease_.Reset();
  read_ = false;
  parser.body_limit(kMaxBodyBytes);
  SetGrowthLimit();
  arrival_ = server_.body_budget->Arrival();
  started_ = progress_ = Clock::now();
  const auto& msg = parser.get();
  auto expect = msg[http::field::expect];
  // The client waits for this before it sends the body.
  send_continue_ = msg.version() >= 11 &&
                   EqualFold(std::string_view(expect.data(), expect.size()), "100-continue");
  ArmTimer();
  ReadPart();
}

void BodyReader::Stop() {
  Detach();
  lease_.Reset();
}

void BodyReader::Finish(Outcome outcome, std::string_view reason) {
  Done done = std::move(done_);
  Detach();
  if (outcome != Outcome::kRead) lease_.Reset();
  if (done) done(outcome, reason);
}

void BodyReader::Detach() {
  ++gen_;
  done_ = nullptr;
  owner_.reset();
  timer_.cancel();
  if (ticket_ != 0) server_.body_budget->Cancel(std::exchange(ticket_, 0));
  waiting_ = false;
}

size_t BodyReader::Need() const {
  const size_t size = parser_->get().body().text.size();
  if (auto length = parser_->content_length()) {
    if (*length <= kSmallBodyBytes) return 0;
    return std::min(size + kReadBufferLimit, static_cast<size_t>(*length));
  }
  if (size <= kSmallBodyBytes) return 0;
  return std::min(size + kReadBufferLimit, kMaxBodyBytes);
}

void BodyReader::SetGrowthLimit() {
  auto length = parser_->content_length();
  IncomingText& body = parser_->get().body();
  if (length && *length <= kSmallBodyBytes) {
    body.growth_limit = static_cast<size_t>(*length);
  } else {
    body.growth_limit = std::max(lease_.Bytes(), length ? size_t{0} : kUnbudgetedBytes);
  }
}

void BodyReader::ReadPart() {
  const size_t need = Need();
  const size_t held = lease_.Bytes();
  auto length = parser_->content_length();
  const size_t most =
      std::min(length ? static_cast<size_t>(*length) : kMaxBodyBytes, server_.body_budget->Total());
  if (need > held && held < most) {
    const size_t step = std::min(std::max(need, 2 * held), most) - held;
    if (!server_.body_budget->TryTake(step, arrival_)) return Wait(step);
    lease_.Add(server_.body_budget, step);
    SetGrowthLimit();
  }
  auto owner = owner_.lock();
  if (send_continue_) {
    send_continue_ = false;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                     [this, owner, gen = gen_](error_code ec, size_t) {
                       if (gen != gen_) return;
                       if (ec) return Finish(Outcome::kLost);
                       ReadPart();
                     });
    return;
  }
  http::async_read_some(socket_, buffer_, *parser_,
                        [this, owner, gen = gen_](error_code ec, size_t) { OnPart(gen, ec); });
}

void BodyReader::OnPart(uint64_t gen, error_code ec) {
  if (gen != gen_) return;
  if (ec == http::error::body_limit) return Finish(Outcome::kTooLarge);
  if (IsParseError(ec)) return Finish(Outcome::kIllFormed, ec.message());
  if (ec) return Finish(Outcome::kLost);
  progress_ = Clock::now();
  if (!parser_->is_done()) return ReadPart();
  OnRead();
}

// OnRead takes, for a body that draws on the budget, what handling it will build, before the
// request goes on.
void BodyReader::OnRead() {
  read_ = true;
  const std::string& text = parser_->get().body().text;
  const auto& estimate = server_.options.handling_bytes;
  if (text.size() <= kSmallBodyBytes || !estimate) return Finish(Outcome::kRead);
  const size_t extra = estimate(text);
  if (extra == 0) return Finish(Outcome::kRead);
  if (lease_.Bytes() + extra > server_.body_budget->Total()) return Finish(Outcome::kBusy);
  if (!server_.body_budget->TryTake(extra, arrival_)) return Wait(extra);
  lease_.Add(server_.body_budget, extra);
  Finish(Outcome::kRead);
}

void BodyReader::Wait(size_t bytes) {
  waiting_ = true;
  wait_began_ = Clock::now();
  wait_deadline_ = wait_began_ + kBudgetWaitLimit;
  ArmTimer();
  // While the body waits the connection has no read in progress: the work guard keeps the
  // network threads running for it until it is granted or stopped.
  auto strand = socket_.get_executor();
  ticket_ = server_.body_budget->Take(
      bytes, arrival_,
      [this, owner = owner_.lock(), strand, gen = gen_, guard = net::make_work_guard(strand)](
          size_t n) { net::post(strand, [this, owner, gen, n] { OnBudget(gen, n); }); });
  WatchClient();
}

void BodyReader::OnBudget(uint64_t gen, size_t bytes) {
  if (gen != gen_ || !waiting_) {  // stopped while it waited
    server_.body_budget->Return(bytes);
    return;
  }
  waiting_ = false;
  ticket_ = 0;
  lease_.Add(server_.body_budget, bytes);
  error_code ec;
  socket_.cancel(ec);  // ends WatchClient's wait
  if (read_) return Finish(Outcome::kRead);
  SetGrowthLimit();
  // The wait was not the client's: it counts toward neither limit.
  progress_ = Clock::now();
  started_ += progress_ - wait_began_;
  ArmTimer();
  ReadPart();
}

// WatchClient notices a client that closes its connection while its body waits. One that sends
// on is left to the wait's limit.
void BodyReader::WatchClient() {
  socket_.async_wait(ConnectionSocket::wait_read, [this, owner = owner_.lock(),
                                                   gen = gen_](error_code ec) {
    if (ec || gen != gen_ || !waiting_) return;
    char c = 0;
    error_code peek_ec;
    const size_t n = socket_.receive(net::buffer(&c, 1), ConnectionSocket::message_peek, peek_ec);
    if (peek_ec == net::error::would_block || peek_ec == net::error::try_again) {
      return WatchClient();
    }
    if (n == 0 || peek_ec) {
      Finish(Outcome::kLost, "http client left while its body waited");
    }
  });
}

// ArmTimer sets the timer to the earliest limit that applies now. Reads only note their
// progress; the timer looks at it when it fires.
void BodyReader::ArmTimer() {
  const auto deadline = waiting_ ? wait_deadline_
                                 : std::min(started_ + server_.options.read_body_timeout,
                                            progress_ + kBodyStallLimit);
  timer_.expires_at(deadline);
  timer_.async_wait([this, owner = owner_.lock(), gen = gen_](error_code ec) {
    if (ec || gen != gen_) return;
    OnTimer();
  });
}

void BodyReader::OnTimer() {
  const auto now = Clock::now();
  if (waiting_) {
    if (now >= wait_deadline_) {
      return Finish(Outcome::kBusy, "http request body waited too long for memory");
    }
  } else if (now >= started_ + server_.options.read_body_timeout ||
             now >= progress_ + kBodyStallLimit) {
    return Finish(Outcome::kLost, "http request body not received in time");
  }
  ArmTimer();
}

}  // namespace http_server
