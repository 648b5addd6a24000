#include "components/amqp_connection/proton_connection.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <proton/connection_options.hpp>
#include <proton/duration.hpp>
#include <proton/sender_options.hpp>
#include <proton/source_options.hpp>
#include <proton/ssl.hpp>
#include <proton/symbol.hpp>
#include <proton/target_options.hpp>
#include <proton/terminus.hpp>
#include <proton/tracker.hpp>
#include <proton/work_queue.hpp>
#include <stop_token>
#include <utility>
#include <vector>

namespace amqp_connection {
namespace {

enum proton::terminus::durability_mode ToDurability(Durability d) {
  switch (d) {
    case Durability::kConfiguration:
      return proton::terminus::CONFIGURATION;
    case Durability::kUnsettledState:
      return proton::terminus::UNSETTLED_STATE;
    case Durability::kNone:
      break;
  }
  return proton::terminus::NONDURABLE;
}

proton::connection_options connectionOptions(const DialOptions& opts) {
  proton::connection_options co;
  co.virtual_host(opts.host);
  if (!opts.container_id.empty()) co.container_id(opts.container_id);
  if (opts.tls) co.ssl_client_options(proton::ssl_client_options());
  switch (opts.sasl) {
    case DialOptions::Sasl::kNone:
      co.sasl_enabled(false);
      break;
    case DialOptions::Sasl::kAnonymous:
      co.sasl_enabled(true).sasl_allowed_mechs("ANONYMOUS");
      break;
    case DialOptions::Sasl::kPlain:
      // PLAIN is also used without TLS, as configured; the client refuses that by default.
      co.sasl_enabled(true).sasl_allowed_mechs("PLAIN").sasl_allow_insecure_mechs(true);
      co.user(opts.user).password(opts.password);
      break;
  }
  return co;
}

proton::sender_options ProtonSenderOptions(const SenderOptions& opts) {
  proton::target_options target;
  std::vector<proton::symbol> caps(opts.capabilities.begin(), opts.capabilities.end());
  if (!caps.empty()) target.capabilities(caps);
  target.durability_mode(ToDurability(opts.target_durability));
  proton::source_options source;
  source.durability_mode(ToDurability(opts.source_durability));
  proton::sender_options so;
  so.target(target).source(source);
  if (!opts.name.empty()) so.name(opts.name);
  return so;
}

}  // namespace

ProtonConnection::ProtonConnection() : container_(static_cast<proton::messaging_handler&>(*this)) {
  container_.auto_stop(false);
}

ProtonConnection::~ProtonConnection() {
  container_.stop();
  if (thread_.joinable()) thread_.join();
  // Drop the client's objects while the container that made them still exists.
  deliveries_.clear();
  links_.clear();
  session_ = proton::session();
  connection_ = proton::connection();
}

base::Result<std::unique_ptr<Client>> ProtonConnection::Dial(const base::Context& ctx,
                                                             const DialOptions& opts,
                                                             std::function<void()> on_lost) {
  std::unique_ptr<ProtonConnection> pc(new ProtonConnection());
  pc->on_lost_ = std::move(on_lost);
  pc->thread_ = std::jthread([p = pc.get()] {
    try {
      p->container_.run();
    } catch (const std::exception& e) {
      p->FailAll(base::Error::New(e.what()));
    }
  });
  if (auto err = pc->started_->Wait(ctx)) return base::Fail(err);
  try {
    pc->container_.connect(opts.address, connectionOptions(opts).handler(
                                             static_cast<proton::messaging_handler&>(*pc)));
  } catch (const std::exception& e) {
    return base::Fail(base::Error::New(e.what()));
  }
  if (auto err = pc->opened_->Wait(ctx)) return base::Fail(err);
  return std::unique_ptr<Client>(std::move(pc));
}

bool ProtonConnection::Post(const std::shared_ptr<Completion>& done, std::function<void()> fn) {
  return work_queue_->add([done, fn = std::move(fn)] {
    // An exception must not leave the client thread: it would end the container.
    try {
      fn();
    } catch (const std::exception& e) {
      done->Complete(base::Error::New(e.what()));
    }
  });
}

base::Error ProtonConnection::RunOnClient(const base::Context& ctx,
                                          const std::shared_ptr<Completion>& done,
                                          std::function<void()> fn) {
  if (!Post(done, std::move(fn))) done->Complete(base::Error::New("connection is closed"));
  return done->Wait(ctx);
}

base::Error ProtonConnection::BeginSession(const base::Context& ctx) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(ctx, done, [this, done] {
    if (failed_) {
      done->Complete(failed_);
      return;
    }
    session_failed_ = {};
    session_opened_ = done;
    session_ = connection_.open_session();
  });
}

LinkAttach ProtonConnection::StartSender(const std::string& address, const SenderOptions& opts) {
  LinkAttach attach{++next_link_, std::make_shared<Completion>()};
  auto queued = Post(attach.opened, [this, done = attach.opened, id = attach.link, address, opts] {
    if (failed_ || session_failed_ || !session_) {
      done->Complete(failed_           ? failed_
                     : session_failed_ ? session_failed_
                                       : base::Error::New("no session"));
      return;
    }
    links_[id] =
        Link{session_.open_sender(address, ProtonSenderOptions(opts)), done, nullptr, false};
  });
  if (!queued) attach.opened->Complete(base::Error::New("connection is closed"));
  return attach;
}

void ProtonConnection::Transfer(const std::shared_ptr<Completion>& done, int link,
                                const proton::message& m,
                                std::optional<base::Clock::time_point> deadline) {
  if (failed_) {
    done->Complete(failed_);
    return;
  }
  auto it = links_.find(link);
  if (it == links_.end() || !it->second.open) {
    done->Complete(base::Error::New("sender link is closed"));
    return;
  }
  proton::tracker t = it->second.sender.send(m);
  deliveries_[DeliveryOf(t)] = Pending{done, link, deadline};
  if (deadline && *deadline < deadlines_at_) ArmDeadlines(*deadline);
}

void ProtonConnection::ArmDeadlines(base::Clock::time_point at) {
  deadlines_at_ = at;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - base::Clock::now());
  work_queue_->schedule(proton::duration(std::max<int64_t>(left.count(), 0)),
                        [this] { ExpireDeadlines(); });
}

void ProtonConnection::ExpireDeadlines() {
  deadlines_at_ = base::Clock::time_point::max();
  const base::Clock::time_point now = base::Clock::now();
  std::vector<std::shared_ptr<Completion>> expired;
  std::optional<base::Clock::time_point> next;
  std::erase_if(deliveries_, [&](const auto& entry) {
    const Pending& pending = entry.second;
    if (!pending.deadline) return false;
    if (*pending.deadline <= now) {
      expired.push_back(pending.done);
      return true;
    }
    if (!next || *pending.deadline < *next) next = pending.deadline;
    return false;
  });
  if (next) ArmDeadlines(*next);
  // Completed outside the walk: completing runs the senders' callbacks.
  for (const auto& done : expired) done->Complete(base::ErrDeadlineExceeded);
}

void ProtonConnection::Forget(const std::shared_ptr<Completion>& done) {
  std::erase_if(deliveries_, [&](const auto& entry) { return entry.second.done == done; });
}

base::Error ProtonConnection::Send(const base::Context& ctx, int link, proton::message message) {
  if (auto err = ctx.Err()) return err;
  auto done = std::make_shared<Completion>();
  auto queued = Post(done, [this, done, link, m = std::move(message)]() mutable {
    // A sender that has given up already must not have its message go out after all.
    if (!done->Start()) return;
    Transfer(done, link, m);
  });
  if (!queued) return base::Error::New("connection is closed");
  base::Error err = done->Abandon(ctx);
  if (err && !done->Done()) {
    // The transfer went out but the waiter gave up: forget the delivery, so unanswered ones do
    // not pile up.
    Post(done, [this, done] { Forget(done); });
  }
  return err;
}

namespace {

// AsyncSend is what one SendAsync keeps until its outcome: the callback that ends it when the
// sender's context ends first. Set by the sending thread only; the outcome releases it.
struct AsyncSend {
  std::optional<std::stop_callback<std::function<void()>>> on_cancel;
};

}  // namespace

void ProtonConnection::SendAsync(const base::Context& ctx, int link, proton::message message,
                                 base::Clock::time_point deadline,
                                 std::function<void(const base::Error&)> done_fn) {
  if (base::Error err = ctx.Err()) return done_fn(err);
  auto state = std::make_shared<AsyncSend>();
  auto done = std::make_shared<Completion>();
  // The state lives until the outcome, which releases it.
  done->Then([state, done_fn = std::move(done_fn)](const base::Error& err) { done_fn(err); });
  auto queued = Post(done, [this, done, link, deadline, m = std::move(message)]() mutable {
    if (base::Clock::now() >= deadline) done->Complete(base::ErrDeadlineExceeded);
    // A sender whose context ended already must not have its message go out after all.
    if (!done->Start()) return;
    Transfer(done, link, m, deadline);
  });
  if (!queued) {
    done->Complete(base::Error::New("connection is closed"));
    return;
  }
  // Registered last: a context that ends now calls it here, on this thread.
  state->on_cancel.emplace(ctx.Token(), [this, done, ctx] {
    // Completing may release the state and with it this callback's captures, and may let a
    // teardown end the connection: copies only, and the client thread is asked first to forget
    // the delivery (transferred or not; a later start finds it complete).
    ProtonConnection* self = this;
    std::shared_ptr<Completion> op = done;
    base::Error err = ctx.Err();
    if (op->Done()) return;
    self->Post(op, [self, op] { self->Forget(op); });
    op->Complete(err ? err : base::Error(base::ErrCanceled));
  });
}

base::Error ProtonConnection::CloseSender(const base::Context& ctx, int link) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(ctx, done, [this, done, link] {
    auto it = links_.find(link);
    if (failed_ || it == links_.end()) {
      done->Complete();
      return;
    }
    it->second.closed = done;
    it->second.sender.close();
  });
}

base::Error ProtonConnection::CloseSession(const base::Context& ctx) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(ctx, done, [this, done] {
    if (failed_ || session_failed_ || !session_) {
      done->Complete();
      return;
    }
    session_closed_ = done;
    session_.close();
  });
}

base::Error ProtonConnection::Close(const base::Context& ctx) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(ctx, done, [this, done] {
    if (failed_) {
      done->Complete();
      return;
    }
    closed_ = done;
    connection_.close();
  });
}

}  // namespace amqp_connection
