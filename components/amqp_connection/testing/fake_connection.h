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

// FakeConnection records every SendWithOpts and Send call and answers with chosen errors:
// queued ones first (one per call), then the standing error. Thread-safe.
class FakeConnection : public Connection {
 public:
  // SentMessage is one recorded send.
  struct SentMessage {
    std::string name;
    std::string address;
    proton::message message;
    std::optional<SenderOptions> options;  // none when the caller passed no options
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
                           SenderOptions* opts) override {
    std::lock_guard lock(mu_);
    sent_.push_back(SentMessage{name, address, message,
                                opts ? std::optional<SenderOptions>(*opts) : std::nullopt});
    if (!queued_.empty()) {
      base::Error err = queued_.front();
      queued_.pop_front();
      return err;
    }
    return send_error_;
  }
  base::Error Send(const base::Context& ctx, const std::string& name, const std::string& address,
                   proton::message& message) override {
    return SendWithOpts(ctx, name, address, message, nullptr);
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
  base::Error AcceptMessage(const base::Context&, const std::string&,
                            const proton::message&) override {
    return {};
  }
  base::Result<proton::message> Receive(const base::Context&, const std::string&,
                                        const std::string&) override {
    return base::Fail(ErrNoConnection);
  }
  base::Result<std::pair<base::Context, proton::message>> ReceiveWithCtx(
      const base::Context&, const std::string&, const std::string&) override {
    return base::Fail(ErrNoConnection);
  }
  base::Result<proton::message> ReceiveWithOpts(const base::Context&, const std::string&,
                                                const std::string&, ReceiverOptions*) override {
    return base::Fail(ErrNoConnection);
  }
  base::Result<std::pair<base::Context, proton::message>> ReceiveWithOptsCtx(
      const base::Context&, const std::string&, const std::string&, ReceiverOptions*) override {
    return base::Fail(ErrNoConnection);
  }

 private:
  mutable std::mutex mu_;
  std::vector<SentMessage> sent_;   // guarded by mu_
  std::deque<base::Error> queued_;  // guarded by mu_
  base::Error send_error_;          // guarded by mu_
  bool closed_ = false;             // guarded by mu_
};

}  // namespace amqp_connection
