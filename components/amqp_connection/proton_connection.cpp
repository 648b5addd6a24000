#include "components/amqp_connection/proton_connection.h"

#include <proton/delivery.h>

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

proton::connection_options ConnectionOptions(const DialOptions& opts) {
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
  // The timer first: the container would otherwise take jobs from it while stopping.
  deadline_timer_.Stop();
  container_.stop();
  if (thread_.joinable()) thread_.join();
  // Nothing runs jobs any more: whoever waits for one is told.
  EndJobs(base::Error::New("connection is closed"));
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
    pc->container_.connect(opts.address, ConnectionOptions(opts).handler(
                                             static_cast<proton::messaging_handler&>(*pc)));
  } catch (const std::exception& e) {
    return base::Fail(base::Error::New(e.what()));
  }
  if (auto err = pc->opened_->Wait(ctx)) return base::Fail(err);
  return std::unique_ptr<Client>(std::move(pc));
}

base::Error ProtonConnection::Post(const std::shared_ptr<Completion>& done,
                                   std::function<void()> fn) {
  bool wake = false;
  {
    std::lock_guard lock(jobs_mu_);
    if (ended_) return ended_;
    wake = jobs_.empty();
    jobs_.push_back(Job{done, std::move(fn)});
  }
  // One wake-up of the client thread serves every job queued until it runs them.
  if (wake && !work_queue_->add([this] { RunJobs(); })) {
    base::Error err = base::Error::New("connection is closed");
    EndJobs(err);
    return err;
  }
  return {};
}

void ProtonConnection::RunJobs() {
  {
    std::lock_guard lock(jobs_mu_);
    running_.swap(jobs_);
  }
  for (Job& job : running_) {
    // An exception must not leave the client thread: it would end the container.
    try {
      job.fn();
    } catch (const std::exception& e) {
      if (job.done) job.done->Complete(base::Error::New(e.what()));
    }
  }
  running_.clear();
}

void ProtonConnection::EndJobs(const base::Error& err) {
  std::vector<Job> left;
  base::Error why;
  {
    std::lock_guard lock(jobs_mu_);
    if (!ended_) ended_ = err;
    why = ended_;
    left.swap(jobs_);
  }
  for (Job& job : left) {
    if (job.done) job.done->Complete(why);
  }
}

base::Error ProtonConnection::RunOnClient(const base::Context& ctx,
                                          const std::shared_ptr<Completion>& done,
                                          std::function<void()> fn, bool done_when_ended) {
  if (base::Error err = Post(done, std::move(fn))) {
    done->Complete(done_when_ended ? base::Error() : err);
  }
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
  base::Error err =
      Post(attach.opened, [this, done = attach.opened, id = attach.link, address, opts] {
        if (failed_ || session_failed_ || !session_) {
          done->Complete(failed_           ? failed_
                         : session_failed_ ? session_failed_
                                           : base::Error::New("no session"));
          return;
        }
        links_[id] =
            Link{session_.open_sender(address, ProtonSenderOptions(opts)), done, nullptr, false};
      });
  if (err) attach.opened->Complete(err);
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
  deadline_timer_.ArmAt(at);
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
      Withdraw(entry.first);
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
  std::erase_if(deliveries_, [&](const auto& entry) {
    if (entry.second.done != done) return false;
    Withdraw(entry.first);
    return true;
  });
}

void ProtonConnection::Withdraw(pn_delivery_t* d) {
  if (pn_delivery_pending(d) > 0) {
    pn_delivery_abort(d);
  } else {
    pn_delivery_settle(d);
  }
}

base::Error ProtonConnection::Send(const base::Context& ctx, int link, proton::message message) {
  if (auto err = ctx.Err()) return err;
  auto done = std::make_shared<Completion>();
  base::Error posted = Post(done, [this, done, link, m = std::move(message)]() mutable {
    // A sender that has given up already must not have its message go out after all.
    if (!done->Start()) return;
    Transfer(done, link, m);
  });
  if (posted) return posted;
  base::Error err = done->Abandon(ctx);
  if (err && !done->Done()) {
    // The transfer was handed over but the waiter gave up: withdraw the delivery, so that it
    // does not go out later and unanswered ones do not pile up.
    (void)Post(done, [this, done] { Forget(done); });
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
  base::Error posted = Post(done, [this, done, link, deadline, m = std::move(message)]() mutable {
    if (base::Clock::now() >= deadline) done->Complete(base::ErrDeadlineExceeded);
    // A sender whose context ended already must not have its message go out after all.
    if (!done->Start()) return;
    Transfer(done, link, m, deadline);
  });
  if (posted) {
    done->Complete(posted);
    return;
  }
  // Registered last: a context that ends now calls it here, on this thread.
  state->on_cancel.emplace(ctx.Token(), [this, done, ctx]() noexcept {
    // Completing may release the state and with it this callback's captures, and may let a
    // teardown end the connection: copies only, and the client thread is asked first to
    // withdraw the delivery (transferred or not; a later start finds it complete).
    ProtonConnection* self = this;
    std::shared_ptr<Completion> op = done;
    base::Error err = ctx.Err();
    if (op->Done()) return;
    try {
      (void)self->Post(op, [self, op] { self->Forget(op); });
    } catch (const std::exception&) {
      // Out of memory: the delivery stays until its deadline, which withdraws it.
    }
    op->Complete(err ? err : base::Error(base::ErrCanceled));
  });
}

base::Error ProtonConnection::CloseSender(const base::Context& ctx, int link) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(
      ctx, done,
      [this, done, link] {
        auto it = links_.find(link);
        if (failed_ || it == links_.end()) {
          done->Complete();
          return;
        }
        it->second.closed = done;
        it->second.sender.close();
      },
      /*done_when_ended=*/true);
}

base::Error ProtonConnection::CloseSession(const base::Context& ctx) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(
      ctx, done,
      [this, done] {
        if (failed_ || session_failed_ || !session_) {
          done->Complete();
          return;
        }
        session_closed_ = done;
        session_.close();
      },
      /*done_when_ended=*/true);
}

base::Error ProtonConnection::Close(const base::Context& ctx) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(
      ctx, done,
      [this, done] {
        if (failed_) {
          done->Complete();
          return;
        }
        closed_ = done;
        connection_.close();
      },
      /*done_when_ended=*/true);
}

}  // namespace amqp_connection
