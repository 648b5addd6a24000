// The continuing half of session: calling a handler again for its request, and watching the
// client while a handler runs.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "components/http_server/server_state.h"
#include "components/http_server/session.h"
#include "components/logger/logger.h"

namespace http_server {

namespace net = boost::asio;
using boost::system::error_code;
using Tcp = net::ip::tcp;

std::function<void()> Session::Resumer() {
  // Pending is shared by the copies of one function. The work guard keeps the io_context
  // running until the call is back on the strand. When the last copy goes uncalled, the
  // handler will not be called again for the request, which is then answered 500.
  struct Pending {
    std::shared_ptr<Session> session;
    uint64_t gen;
    net::executor_work_guard<Executor> guard;
    std::atomic<bool> called{false};

    ~Pending() {
      if (called.load()) return;
      auto strand = session->socket_.get_executor();
      net::post(strand, [self = std::move(session), gen = gen] { self->OnResumerDropped(gen); });
    }
  };
  auto pending = std::make_shared<Pending>(shared_from_this(), request_gen_,
                                           net::make_work_guard(socket_.get_executor()));
  return [pending] {
    if (pending->called.exchange(true)) return;
    net::post(pending->session->socket_.get_executor(), [pending] {
      pending->guard.reset();
      Session& self = *pending->session;
      if (pending->gen != self.request_gen_ || self.phase_ != Phase::kHandling) return;  // closed
      self.Resume();
    });
  };
}

void Session::OnResumerDropped(uint64_t gen) {
  if (gen != request_gen_ || phase_ != Phase::kHandling || !waiting_) return;
  logger::Error(fmt::format("http: continuation dropped uncalled serving {}", remote_addr_));
  AnswerError(500, "500 Internal Server Error");
}

std::function<void()> Request::ContinueWhenCalled() {
  if (pass_ != Pass::kNetworkThread || session_ == nullptr) return {};
  continue_ = Continuation::kWhenCalled;
  return session_->Resumer();
}

void Session::WatchClient() {
  if (buffer_.size() > 0) return;  // the next request is there: the client is still present
  // Readable while the handler runs means the client sent more or went away; only the latter
  // ends the request's context.
  socket_.async_wait(
      Tcp::socket::wait_read, [self = shared_from_this(), gen = request_gen_](error_code ec) {
        if (ec || gen != self->request_gen_ || self->phase_ != Phase::kHandling) return;
        char c = 0;
        error_code peek_ec;
        size_t n = self->socket_.receive(net::buffer(&c, 1), Tcp::socket::message_peek, peek_ec);
        if (peek_ec == net::error::would_block || peek_ec == net::error::try_again) return;
        if ((n == 0 || peek_ec) && self->cancel_request_) self->cancel_request_();
      });
}

}  // namespace http_server
