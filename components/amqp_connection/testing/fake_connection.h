// FakeConnection: an in-memory Connection for tests of the packages that send messages.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/amqp_connection/connection.h"

namespace amqp_connection {

// FakeConnection records every send, blocking (SendWithOpts) or not (SendAsync), and answers
// with chosen errors: queued ones first (one per send), then the standing error. CanSendAsync
// gives true until SetCanSendAsync(false). A send that does not block calls done at once, or,
// after HoldAsyncSends, only when FinishHeldSends is called. Thread-safe.
class FakeConnection : public Connection {
 public:
  // SentMessage is one recorded send.
  struct SentMessage {
    std::string name;
    std::string address;
    proton::message message;
    std::optional<SenderOptions> options;  // none when the caller passed no options
    bool async = false;                    // sent by SendAsync
  };

  // SetSendError makes every later send return err (empty: succeed).
  void SetSendError(base::Error err) {
    std::lock_guard lock(mu_);
    send_error_ = std::move(err);
  }
  // QueueSendError makes the next send not answered by an earlier queued error return err.
  void QueueSendError(base::Error err) {
    std::lock_guard lock(mu_);
    queued_.push_back(std::move(err));
  }
  // SetCanSendAsync chooses what CanSendAsync gives.
  void SetCanSendAsync(bool can) {
    std::lock_guard lock(mu_);
    can_send_async_ = can;
  }
  // HoldAsyncSends keeps the outcomes of later SendAsync calls until FinishHeldSends.
  void HoldAsyncSends() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  // FinishHeldSends calls the done of every held send, in order, on this thread, and gives how
  // many there were.
  size_t FinishHeldSends() {
    std::vector<std::pair<SendDone, base::Error>> held;
    {
      std::lock_guard lock(mu_);
      held.swap(held_);
    }
    for (auto& [done, err] : held) done(err);
    return held.size();
  }
  // Sent is a copy of the recorded sends, in call order.
  std::vector<SentMessage> Sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  base::Error SendWithOpts(const base::Context& /*ctx*/, const std::string& name,
                           const std::string& address, proton::message& message,
                           const SenderOptions* opts) override {
    std::lock_guard lock(mu_);
    return Record(name, address, message, opts, false);
  }
  bool CanSendAsync(const std::string& /*name*/) override {
    std::lock_guard lock(mu_);
    return can_send_async_;
  }
  void SendAsync(const base::Context& /*ctx*/, const std::string& name, const std::string& address,
                 proton::message message, const SenderOptions* opts, SendDone done) override {
    base::Error err;
    {
      std::lock_guard lock(mu_);
      err = Record(name, address, message, opts, true);
      if (hold_) {
        held_.emplace_back(std::move(done), std::move(err));
        return;
      }
    }
    done(err);
  }
  base::Error Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    return {};
  }
  base::Error IsOperational() override {
    std::lock_guard lock(mu_);
    return closed_ ? base::Error(ErrDestroyed) : base::Error();
  }

 private:
  // Record must be called with mu_ held.
  base::Error Record(const std::string& name, const std::string& address,
                     const proton::message& message, const SenderOptions* opts, bool async) {
    sent_.push_back(SentMessage{name, address, message,
                                opts ? std::optional<SenderOptions>(*opts) : std::nullopt, async});
    if (!queued_.empty()) {
      base::Error err = queued_.front();
      queued_.pop_front();
      return err;
    }
    return send_error_;
  }

  mutable std::mutex mu_;
  std::vector<SentMessage> sent_;                       // guarded by mu_
  std::deque<base::Error> queued_;                      // guarded by mu_
  base::Error send_error_;                              // guarded by mu_
  bool closed_ = false;                                 // guarded by mu_
  bool can_send_async_ = true;                          // guarded by mu_
  bool hold_ = false;                                   // guarded by mu_
  std::vector<std::pair<SendDone, base::Error>> held_;  // guarded by mu_
};

}  // namespace amqp_connection
