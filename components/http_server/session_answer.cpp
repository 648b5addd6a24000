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
using Tcp = net::ip::tcp;

namespace {

// Before closing a connection whose request was not read to the end, unread input is drained
// for a moment, so that the client is not reset before it has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);

// HttpDate gives the Date field's value for now; each thread formats it once a second.
const std::string& HttpDate() {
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

// SniffContentType tells plain text from binary data for answers that name no type.
std::string_view SniffContentType(std::string_view body) {
  for (unsigned char c : body.substr(0, 512)) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

bool BodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }

// ValidFieldName tells whether a handler's header name is a token; others are not sent.
bool ValidFieldName(std::string_view name) {
  static constexpr std::string_view kTokenSpecials = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && kTokenSpecials.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// HeaderValue keeps a handler's header value from breaking the answer's framing.
std::string HeaderValue(std::string v) {
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return v;
}

// HandlerOutcome is what a handler call gives back to the connection.
struct HandlerOutcome {
  ResponseRecorder answer;
  bool failed = false;
};

// RunHandler calls the handler; a handler that throws gets 500 and its connection closed.
std::shared_ptr<HandlerOutcome> RunHandler(const Handler& handler, Request& req) {
  auto outcome = std::make_shared<HandlerOutcome>();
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

std::shared_ptr<Request> Session::NewRequest() {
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
  if (body_too_large_) {
    body_.Stop();
  } else {
    req->body = std::move(msg.body().text);
    req->body_lease_ = body_.TakeLease();
  }
  req->remote_addr = remote_addr_;
  request_keep_alive_ = msg.keep_alive();
  version_ = msg.version();
  head_request_ = msg.method() == http::verb::head;
  return req;
}

void Session::Dispatch() {
  phase_ = Phase::kHandling;
  ++request_gen_;
  auto req = NewRequest();
  parser_.reset();
  if (!req) return AnswerError(400, "400 Bad Request");
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  req->context = ctx;
  cancel_request_ = cancel;

  // Answers that need no handler thread (health, not found) never wait for a busy pool.
  req->pass_ = Request::Pass::kNetworkThread;
  req->session_ = this;
  auto quick = RunHandler(server_.handler, *req);
  req->session_ = nullptr;
  if (req->continue_ == Request::Continuation::kNone || quick->failed) {
    if (quick->failed) return AnswerError(500, "500 Internal Server Error");
    return OnHandled(quick->answer);
  }
  req->pass_ = Request::Pass::kContinued;
  WatchClient();
  if (req->continue_ == Request::Continuation::kWhenCalled) {
    waiting_ = std::move(req);  // until resume
    return;
  }

  // The work guard keeps the io_context running until the answer is back on the strand.
  auto guard = net::make_work_guard(socket_.get_executor());
  server_.pool.Post([self = shared_from_this(), req, guard]() mutable {
    auto outcome = RunHandler(self->server_.handler, *req);
    auto strand = self->socket_.get_executor();
    net::post(strand, [self = std::move(self), outcome] {
      if (self->phase_ != Phase::kHandling) return;  // closed while the handler ran
      if (outcome->failed) return self->AnswerError(500, "500 Internal Server Error");
      self->OnHandled(outcome->answer);
    });
    guard.reset();
  });
}

void Session::Resume() {
  std::shared_ptr<Request> req = std::move(waiting_);
  if (!req) return;
  auto outcome = RunHandler(server_.handler, *req);
  if (outcome->failed) return AnswerError(500, "500 Internal Server Error");
  OnHandled(outcome->answer);
}

void Session::OnHandled(const ResponseRecorder& answer) {
  phase_ = Phase::kWriting;
  int status = answer.Status();
  if (status < 100 || status > 999) status = 500;
  response_ = {};
  response_.result(static_cast<unsigned>(status));
  response_.version(version_);
  // While the server shuts down, the connection stays open only for a pipelined request that
  // has begun to arrive already.
  bool keep_alive = request_keep_alive_ && !body_too_large_ && (!closing_ || buffer_.size() > 0);
  for (const auto& [name, value] : answer.HeaderFields().Fields()) {
    if (EqualFold(name, "Connection")) {
      if (EqualFold(value, "close")) keep_alive = false;
      continue;
    }
    if (EqualFold(name, "Content-Length") || EqualFold(name, "Transfer-Encoding")) continue;
    if (!ValidFieldName(name)) continue;
    response_.insert(name, HeaderValue(value));
  }
  if (response_.find(http::field::date) == response_.end()) {
    response_.set(http::field::date, HttpDate());
  }
  if (BodyAllowed(status)) {
    const std::string& body = answer.Body();
    if (!body.empty() && response_.find(http::field::content_type) == response_.end()) {
      response_.set(http::field::content_type, std::string(SniffContentType(body)));
    }
    response_.content_length(body.size());
    if (!head_request_) response_.body() = body;
  }
  Write(keep_alive);
}

void Session::AnswerError(int status, std::string_view text, std::string_view retry_after) {
  phase_ = Phase::kWriting;
  ++request_gen_;
  waiting_.reset();
  timer_.cancel();
  // A body cut short is not needed for the answer.
  body_.Stop();
  parser_.reset();
  response_ = {};
  response_.result(static_cast<unsigned>(status));
  response_.version(11);
  response_.set(http::field::content_type, "text/plain; charset=utf-8");
  if (!retry_after.empty()) response_.set(http::field::retry_after, std::string(retry_after));
  response_.body() = std::string(text);
  response_.prepare_payload();
  Write(false);
}

void Session::Write(bool keep_alive) {
  response_.keep_alive(keep_alive);
  http::async_write(socket_, response_,
                    [self = shared_from_this(), keep_alive](error_code ec, size_t) {
                      self->OnWrite(ec, keep_alive);
                    });
}

void Session::OnWrite(error_code ec, bool keep_alive) {
  if (cancel_request_) {
    cancel_request_();
    cancel_request_ = nullptr;
  }
  if (phase_ != Phase::kWriting) return;
  response_ = {};
  if (ec) return Close();
  if (!keep_alive) return LingerClose();
  WaitRequest();
}

void Session::LingerClose() {
  error_code ec;
  socket_.shutdown(Tcp::socket::shutdown_send, ec);
  timer_.expires_after(kLingerTime);
  timer_.async_wait([self = shared_from_this()](error_code e) {
    if (!e) self->Close();
  });
  Drain();
}

void Session::Drain() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(kReadBufferLimit),
                          [self = shared_from_this()](error_code ec, size_t) {
                            if (ec || self->phase_ == Phase::kClosed) return self->Close();
                            self->Drain();
                          });
}

void Session::Close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  waiting_.reset();
  body_.Stop();
  error_code ec;
  timer_.cancel();
  socket_.shutdown(Tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  if (cancel_request_) {
    cancel_request_();
    cancel_request_ = nullptr;
  }
  server_.RemoveSession(id_);
}

}  // namespace http_server
