/*
 * Opens, closes and aborts the connection on behalf of the callers' threads, and turns the given
 * options into the client library's. An operation makes a Completion and posts a job, which stores
 * the completion before it starts the AMQP step. The event that answers the step, or FailAll when
 * the connection ends, completes it and wakes the caller. The calls build on each other: Dial,
 * then BeginSession, then StartSender.
 */
#include "components/amqp_connection/proton_connection.h"

#include <algorithm>
#include <chrono>
#include <proton/connection_options.hpp>
#include <proton/duration.hpp>
#include <proton/error_condition.hpp>
#include <proton/sender_options.hpp>
#include <proton/source_options.hpp>
#include <proton/ssl.hpp>
#include <proton/symbol.hpp>
#include <proton/target_options.hpp>
#include <proton/terminus.hpp>
#include <utility>
#include <vector>

namespace amqp_connection {
namespace {

// The enum keyword is needed because terminus also has a member function named durability_mode,
// which hides the type.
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
  // The dialed address is numeric, so the host name that the peer sees has to be set separately.
  co.virtual_host(opts.host);
  co.idle_timeout(proton::duration(
      std::chrono::duration_cast<std::chrono::milliseconds>(ProtonConnection::kIdleTimeout)
          .count()));
  if (!opts.container_id.empty()) co.container_id(opts.container_id);
  if (opts.tls) co.ssl_client_options(proton::ssl_client_options());
  switch (opts.sasl) {
    case DialOptions::Sasl::kNone:
      // Leaves out the SASL layer altogether, whereas kAnonymous still negotiates, with ANONYMOUS
      // as the one mechanism allowed.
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
  // Without a name the client library generates one.
  if (!opts.name.empty()) so.name(opts.name);
  return so;
}

}  // namespace

ProtonConnection::ProtonConnection() : container_(static_cast<proton::messaging_handler&>(*this)) {
  // Otherwise the container would stop by itself once its last connection closed. This way run()
  // goes on until the destructor or Abort stops it.
  container_.auto_stop(false);
}

ProtonConnection::~ProtonConnection() {
  // The timer first: the container would otherwise take jobs from it while stopping.
  deadline_timer_.Stop();
  container_.stop();
  // A thread cannot join itself, so this object must not be destroyed on the client thread, for
  // example from within on_lost_.
  if (thread_.joinable()) thread_.join();
  // Nothing runs on the client thread any more: whoever still waits is told, so that no sender
  // waits for ever and no stop callback is left pointing here.
  FailAll(base::Error::New("connection is closed"));
  // Drop the client's objects while the container that made them still exists.
  links_.clear();
  // These members are declared before container_ and would outlive it if left to the implicit
  // destruction, which runs in reverse order.
  session_ = proton::session();
  connection_ = proton::connection();
}

// Every early return drops pc, whose destructor stops the container and joins the thread, so a
// failed or timed-out dial leaves nothing running.
base::Result<std::unique_ptr<Client>> ProtonConnection::Dial(const base::Context& ctx,
                                                             const DialOptions& opts,
                                                             std::function<void()> on_lost) {
  std::unique_ptr<ProtonConnection> pc(new ProtonConnection());
  pc->on_lost_ = std::move(on_lost);
  pc->thread_ = std::jthread([p = pc.get()] {
    // An exception leaving the thread would terminate the process. FailAll instead hands its text
    // to whoever waits, Dial included.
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
  // Completed by on_connection_open, or by FailAll with the reason when the connection fails
  // first.
  if (auto err = pc->opened_->Wait(ctx)) return base::Fail(err);
  return std::unique_ptr<Client>(std::move(pc));
}

// A refused post means that fn will not run, so done is completed here or the wait would last
// until ctx ends. The completion is shared because a caller whose ctx ends leaves while the job or
// an event may still finish it.
base::Error ProtonConnection::RunOnClient(const base::Context& ctx,
                                          const std::shared_ptr<Completion>& done,
                                          std::function<void()> fn, bool done_when_ended) {
  if (base::Error err = jobs_->Post(done, std::move(fn))) {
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
    // The error of an earlier session would otherwise make StartSender refuse links on the new
    // one.
    session_failed_ = {};
    session_opened_ = done;
    session_ = connection_.open_session();
  });
}

LinkAttach ProtonConnection::StartSender(const std::string& address, const SenderOptions& opts) {
  LinkAttach attach{++next_link_, std::make_shared<Completion>()};
  base::Error err =
      jobs_->Post(attach.opened, [this, done = attach.opened, id = attach.link, address, opts] {
        if (failed_ || session_failed_ || !session_) {
          // The widest cause wins: the connection's error, then the session's, and "no session"
          // when none was begun.
          done->Complete(failed_           ? failed_
                         : session_failed_ ? session_failed_
                                           : base::Error::New("no session"));
          return;
        }
        // The link starts with open = false, and Enqueue refuses sends on it until on_sender_open
        // has seen the peer's target.
        links_[id] = Link{session_.open_sender(address, ProtonSenderOptions(opts)), done, nullptr,
                          false, LinkDeliveries()};
      });
  if (err) attach.opened->Complete(err);
  return attach;
}

base::Error ProtonConnection::CloseSender(const base::Context& ctx, int link) {
  auto done = std::make_shared<Completion>();
  return RunOnClient(
      ctx, done,
      [this, done, link] {
        auto it = links_.find(link);
        // A link that is unknown or has already ended counts as closed, so closing twice succeeds.
        if (failed_ || it == links_.end()) {
          done->Complete();
          return;
        }
        // Set before the close, because LinkEnded takes a link that ends without it for a lost
        // connection. Sends still pending on the link then fail with "sender link closed".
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
        // Tells FailSession that this end was asked for, so it does not report the connection
        // lost. It also drops the session's links and fails their sends.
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
        // FailAll completes this without an error, even if the connection breaks before the peer
        // answers. It also calls on_lost_ if that has not happened yet, so the owner hears of a
        // close it asked for too.
        closed_ = done;
        connection_.close();
      },
      /*done_when_ended=*/true);
}

void ProtonConnection::Heartbeat(std::function<void()> answered) {
  // The completion answers once, whoever finishes it: the job, or the end of the queue.
  auto done = std::make_shared<Completion>();
  done->Then([answered = std::move(answered)](const base::Error&) { answered(); });
  // When the post is refused, answered runs on the calling thread, before Heartbeat returns.
  if (jobs_->Post(done, [done] { done->Complete(); })) done->Complete();
}

// Does not wait for the client thread to finish; the destructor joins it.
void ProtonConnection::Abort() {
  // The container holds this connection alone: stopping it drops the transport without an
  // AMQP close, and the transport's end fails whatever is pending.
  container_.stop(proton::error_condition("amqp:connection:forced", "connection aborted"));
}

}  // namespace amqp_connection
