// ProtonConnection: one AMQP connection with its session and sending links, run by a client
// thread of its own. Internal to the transport.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <proton/connection.hpp>
#include <proton/container.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/sender.hpp>
#include <proton/session.hpp>
#include <string>
#include <thread>

#include "components/amqp_connection/client.h"
#include "components/amqp_connection/completion.h"
#include "components/amqp_connection/connection.h"
#include "components/amqp_connection/deadline_timer.h"
#include "components/amqp_connection/job_queue.h"
#include "components/amqp_connection/link_deliveries.h"
#include "components/base/context.h"

namespace amqp_connection {

// ProtonConnection is the Client over a client container and its thread. Every operation hands
// its work to that thread through the connection's job queue and waits for the outcome within
// the given context; a waiter that gives up leaves a started operation to finish or fail on its
// own. Work handed over while the connection ends fails with the reason it ended. A send is
// decided on the client thread alone: it is queued on its link until the link has credit, and
// its deadline, its sender's cancellation and its outcome are each settled there, so a sender
// told of a failure never has its message go out afterwards. Deadlines run on the steady clock,
// on a timer of the connection's own, so that nothing keeps the container waiting once the
// connection is closed. The connection announces an idle timeout, so a peer that goes silent is
// noticed as a lost connection without a send. Thread-safe.
class ProtonConnection : public Client, private proton::messaging_handler {
 public:
  // kIdleTimeout is announced to the peer, which then sends at least an empty frame within it;
  // a connection on which nothing arrives for that long is lost.
  static constexpr auto kIdleTimeout = std::chrono::seconds(10);

  // Dial opens the connection to opts.address (a numeric host, already resolved) and waits
  // until the peer has answered the open. on_lost: see Dialer.
  static base::Result<std::unique_ptr<Client>> Dial(const base::Context& ctx,
                                                    const DialOptions& opts,
                                                    std::function<void()> on_lost);
  ~ProtonConnection() override;
  ProtonConnection(const ProtonConnection&) = delete;
  ProtonConnection& operator=(const ProtonConnection&) = delete;

  base::Error BeginSession(const base::Context& ctx) override;
  LinkAttach StartSender(const std::string& address, const SenderOptions& opts) override;
  base::Error Send(const base::Context& ctx, int link, proton::message message) override;
  void SendAsync(const base::Context& ctx, int link, proton::message message,
                 base::Clock::time_point deadline,
                 std::function<void(const base::Error&)> done) override;
  base::Error CloseSender(const base::Context& ctx, int link) override;
  base::Error CloseSession(const base::Context& ctx) override;
  base::Error Close(const base::Context& ctx) override;
  void Abort() override;
  // Heartbeat is answered when a job that it queues runs: behind every job queued before it,
  // the sends included, so a client thread that cannot work through its queue in time counts
  // as stuck. A job refused or failed because the connection has ended answers at once.
  void Heartbeat(std::function<void()> answered) override;

 private:
  struct Link {
    proton::sender sender;
    std::shared_ptr<Completion> opened;
    std::shared_ptr<Completion> closed;  // set while a local close is under way
    bool open = false;
    LinkDeliveries deliveries;
  };

  ProtonConnection();
  // RunOnClient hands fn to the client thread and waits for the completion it finishes. When
  // the connection has ended already, the outcome is that error, or none for an operation that
  // the end has done already (closing).
  base::Error RunOnClient(const base::Context& ctx, const std::shared_ptr<Completion>& done,
                          std::function<void()> fn, bool done_when_ended = false);
  // StartSend hands a send to the client thread and gives its completion, which then runs
  // (when set) before anybody waiting on it is woken.
  std::shared_ptr<Completion> StartSend(const base::Context& ctx, int link, proton::message message,
                                        base::Clock::time_point deadline,
                                        std::function<void(const base::Error&)> then);

  // Client thread only, below.
  void on_container_start(proton::container&) override;
  void on_connection_open(proton::connection&) override;
  void on_connection_close(proton::connection&) override;
  void on_connection_error(proton::connection&) override;
  void on_transport_error(proton::transport&) override;
  void on_transport_close(proton::transport&) override;
  void on_session_open(proton::session&) override;
  void on_session_close(proton::session&) override;
  void on_session_error(proton::session&) override;
  void on_sender_open(proton::sender&) override;
  void on_sendable(proton::sender&) override;
  void on_sender_detach(proton::sender&) override;
  void on_sender_close(proton::sender&) override;
  void on_sender_error(proton::sender&) override;
  void on_tracker_accept(proton::tracker&) override;
  void on_tracker_reject(proton::tracker&) override;
  void on_tracker_release(proton::tracker&) override;
  void on_tracker_settle(proton::tracker&) override;
  void on_error(const proton::error_condition&) override;

  Link* FindLink(const proton::sender& s, int* id = nullptr);
  void LinkEnded(proton::sender& s, base::Error err);
  // ReportLost tells the owner, once, that the connection can no longer be trusted.
  void ReportLost();
  void FinishDelivery(proton::tracker& t, base::Error err);
  // Enqueue puts a send on its link, which transfers it once it has credit, or fails it at once
  // when it cannot be sent.
  void Enqueue(const std::shared_ptr<Completion>& done, int link, proton::message message,
               base::Clock::time_point deadline);
  // Cancel takes the send of done off its link and fails it with err.
  void Cancel(const std::shared_ptr<Completion>& done, const base::Error& err);
  // ArmDeadlines has ExpireDeadlines run at the time, unless it runs earlier already, and
  // ExpireDeadlines fails the sends whose deadline has passed and arms the next. One timer
  // serves every send, however many are under way.
  void ArmDeadlines(base::Clock::time_point at);
  void ExpireDeadlines();
  void FailLinkDeliveries(Link& link, const base::Error& err);
  void FailSession(const base::Error& err);
  void FailAll(base::Error err);

  std::atomic<int> next_link_{0};
  std::function<void()> on_lost_;  // set before the client thread starts
  // Held by the callbacks that post to it, which may outlive this object.
  const std::shared_ptr<JobQueue> jobs_ = std::make_shared<JobQueue>();
  std::shared_ptr<Completion> started_ = std::make_shared<Completion>();
  // Client thread only:
  proton::connection connection_;
  proton::session session_;
  std::shared_ptr<Completion> opened_ = std::make_shared<Completion>();
  std::shared_ptr<Completion> session_opened_;
  std::shared_ptr<Completion> session_closed_;
  std::shared_ptr<Completion> closed_;
  std::map<int, Link> links_;
  base::Clock::time_point deadlines_at_ = base::Clock::time_point::max();  // armed for
  base::Error failed_;          // why the connection is gone; empty while it lives
  base::Error session_failed_;  // why the session is gone
  bool lost_reported_ = false;

  // Fires ArmDeadlines' time on its own thread; stopped before the container.
  DeadlineTimer deadline_timer_{
      [this] { (void)jobs_->Post(nullptr, [this] { ExpireDeadlines(); }); }};
  proton::container container_;
  std::jthread thread_;  // runs container_; joined before anything above goes
};

}  // namespace amqp_connection
