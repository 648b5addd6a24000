// The answering half of session: handing a request to the handler pool and writing its answer.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/write.hpp>
#include <ctime>

#include "components/http_server/server_state.h"
#include "components/http_server/session.h"
#include "components/logger/logger.h"

namespace http_server {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = net::ip::tcp;

namespace {

// Before closing a connection whose request was not read to the end, unread input is drained
// for a moment, so that the client is not reset before it has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);

// httpDate gives the Date field's value for now; each thread formats it once a second.
const std::string& httpDate() {
  thread_local std::time_t formatted = -1;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now == formatted) return text;
  formatted = now;
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  text.assign(buf, n);
  return text;
}

// sniffContentType tells plain text from binary data for answers that name no type.
std::string_view sniffContentType(std::string_view body) {
  for (unsigned char c : body.substr(0, 512)) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

bool bodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

// validFieldName tells whether a handler's header name is a token; others are not sent.
bool validFieldName(std::string_view name) {
  static constexpr std::string_view kTokenSpecials = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenSpecials.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// headerValue keeps a handler's header value from breaking the answer's framing.
std::string headerValue(std::string v) {
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return v;
}

// handlerOutcome is what a handler call gives back to the connection.
struct handlerOutcome {
  ResponseRecorder answer;
  bool failed = false;
};

// runHandler calls the handler; a handler that throws gets 500 and its connection closed.
std::shared_ptr<handlerOutcome> runHandler(const Handler& handler, Request& req) {
  auto outcome = std::make_shared<handlerOutcome>();
  try {
    handler(outcome->answer, req);
  } catch (const std::exception& e) {
    logger::Error(fmt::format("http: panic serving {}", req.remote_addr), {{"error", e.what()}});
    outcome->failed = true;
  } catch (...) {
    logger::Error(fmt::format("http: panic serving {}", req.remote_addr));
    outcome->failed = true;
  }
  return outcome;
}

}  // namespace

std::shared_ptr<Request> session::newRequest() {
  auto& msg = parser_->get();
  auto req = std::make_shared<Request>();
  req->method = std::string(msg.method_string());
  req->target = std::string(msg.target());
  std::string_view target = req->target;
  if (!target.empty() && target.front() != '/') {  // absolute form: scheme://authority/path
    auto scheme = target.find("://");
    auto slash = scheme == std::string_view::npos ? scheme : target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  auto query = target.find('?');
  auto path = UnescapePath(target.substr(0, query));
  if (!path) return nullptr;
  req->path = std::move(*path);
  if (query != std::string_view::npos) req->query = std::string(target.substr(query + 1));
  for (const auto& field : msg) {
    req->header.Add(std::string(field.name_string()), std::string(field.value()));
  }
  req->body_too_large = body_too_large_;
  if (!body_too_large_) req->body = std::move(msg.body());
  req->remote_addr = remote_addr_;
  request_keep_alive_ = msg.keep_alive();
  version_ = msg.version();
  head_request_ = msg.method() == http::verb::head;
  return req;
}

void session::dispatch() {
  phase_ = phase::handling;
  ++request_gen_;
  auto req = newRequest();
  parser_.reset();
  if (!req) return answerError(400, "400 Bad Request");
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  req->context = ctx;
  cancel_request_ = cancel;

  // Answers that need no handler thread (health, not found) never wait for a busy pool.
  req->pass_ = Request::pass::kNetworkThread;
  req->session_ = this;
  auto quick = runHandler(server_.handler, *req);
  req->session_ = nullptr;
  if (req->continue_ == Request::continuation::kNone || quick->failed) {
    if (quick->failed) return answerError(500, "500 Internal Server Error");
    return onHandled(quick->answer);
  }
  req->pass_ = Request::pass::kContinued;
  watchClient();
  if (req->continue_ == Request::continuation::kWhenCalled) {
    waiting_ = std::move(req);  // until resume
    return;
  }

  // The work guard keeps the io_context running until the answer is back on the strand.
  auto guard = net::make_work_guard(socket_.get_executor());
  server_.pool.Post([self = shared_from_this(), req, guard]() mutable {
    auto outcome = runHandler(self->server_.handler, *req);
    auto strand = self->socket_.get_executor();
    net::post(strand, [self = std::move(self), outcome] {
      if (self->phase_ != phase::handling) return;  // closed while the handler ran
      if (outcome->failed) return self->answerError(500, "500 Internal Server Error");
      self->onHandled(outcome->answer);
    });
    guard.reset();
  });
}

std::function<void()> session::resumer() {
  // The work guard keeps the io_context running until the call is back on the strand.
  auto guard = std::make_shared<net::executor_work_guard<executor>>(socket_.get_executor());
  auto called = std::make_shared<std::atomic<bool>>(false);
  return [self = shared_from_this(), gen = request_gen_, guard, called] {
    if (called->exchange(true)) return;
    net::post(self->socket_.get_executor(), [self, gen, guard] {
      guard->reset();
      if (gen != self->request_gen_ || self->phase_ != phase::handling) return;  // closed
      self->resume();
    });
  };
}

void session::resume() {
  std::shared_ptr<Request> req = std::move(waiting_);
  if (!req) return;
  auto outcome = runHandler(server_.handler, *req);
  if (outcome->failed) return answerError(500, "500 Internal Server Error");
  onHandled(outcome->answer);
}

std::function<void()> Request::ContinueWhenCalled() {
  if (pass_ != pass::kNetworkThread || session_ == nullptr) return {};
  continue_ = continuation::kWhenCalled;
  return session_->resumer();
}

void session::watchClient() {
  if (buffer_.size() > 0) return;  // the next request is there: the client is still present
  // Readable while the handler runs means the client sent more or went away; only the latter
  // ends the request's context.
  socket_.async_wait(
      tcp::socket::wait_read, [self = shared_from_this(), gen = request_gen_](error_code ec) {
        if (ec || gen != self->request_gen_ || self->phase_ != phase::handling) return;
        char c = 0;
        error_code peek_ec;
        size_t n = self->socket_.receive(net::buffer(&c, 1), tcp::socket::message_peek, peek_ec);
        if (peek_ec == net::error::would_block || peek_ec == net::error::try_again) return;
        if ((n == 0 || peek_ec) && self->cancel_request_) self->cancel_request_();
      });
}

void session::onHandled(const ResponseRecorder& answer) {
  phase_ = phase::writing;
  int status = answer.Status();
  if (status < 100 || status > 999) status = 500;
  response_ = {};
  response_.result(static_cast<unsigned>(status));
  response_.version(version_);
  bool keep_alive = request_keep_alive_ && !closing_ && !body_too_large_;
  for (const auto& [name, value] : answer.HeaderFields().Fields()) {
    if (EqualFold(name, "Connection")) {
      if (EqualFold(value, "close")) keep_alive = false;
      continue;
    }
    if (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding")) continue;
    if (!validFieldName(name)) continue;
    response_.insert(name, headerValue(value));
  }
  if (response_.find(http::field::date) == response_.end()) {
    response_.set(http::field::date, httpDate());
  }
  if (bodyAllowed(status)) {
    const std::string& body = answer.Body();
    if (!body.empty() && response_.find(http::field::content_type) == response_.end()) {
      response_.set(http::field::content_type, std::string(sniffContentType(body)));
    }
    response_.content_length(body.size());
    if (!head_request_) response_.body() = body;
  }
  write(keep_alive);
}

void session::answerError(int status, std::string_view text) {
  phase_ = phase::writing;
  ++request_gen_;
  waiting_.reset();
  timer_.cancel();
  response_ = {};
  response_.result(static_cast<unsigned>(status));
  response_.version(11);
  response_.set(http::field::content_type, "text/plain; charset=utf-8");
  response_.body() = std::string(text);
  response_.prepare_payload();
  write(false);
}

void session::write(bool keep_alive) {
  response_.keep_alive(keep_alive);
  http::async_write(socket_, response_,
                    [self = shared_from_this(), keep_alive](error_code ec, size_t) {
                      self->onWrite(ec, keep_alive);
                    });
}

void session::onWrite(error_code ec, bool keep_alive) {
  if (cancel_request_) {
    cancel_request_();
    cancel_request_ = nullptr;
  }
  if (phase_ != phase::writing) return;
  response_ = {};
  if (ec) return close();
  if (!keep_alive) return lingerClose();
  waitRequest();
}

void session::lingerClose() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  timer_.expires_after(kLingerTime);
  timer_.async_wait([self = shared_from_this()](error_code e) {
    if (!e) self->close();
  });
  drain();
}

void session::drain() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(kReadBufferLimit),
                          [self = shared_from_this()](error_code ec, size_t) {
                            if (ec || self->phase_ == phase::closed) return self->close();
                            self->drain();
                          });
}

void session::close() {
  if (phase_ == phase::closed) return;
  phase_ = phase::closed;
  waiting_.reset();
  error_code ec;
  timer_.cancel();
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  if (cancel_request_) {
    cancel_request_();
    cancel_request_ = nullptr;
  }
  server_.removeSession(id_);
}

}  // namespace http_server
