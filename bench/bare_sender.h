// BareSender: the AMQP client used directly, the anchor that the benches compare the service's
// transport with. One container thread; callers hand each send over through the connection's
// work queue and wait for its outcome. Send may be called from many threads at once.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <proton/connection.hpp>
#include <proton/connection_options.hpp>
#include <proton/container.hpp>
#include <proton/message.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/sender.hpp>
#include <proton/sender_options.hpp>
#include <proton/tracker.hpp>
#include <proton/work_queue.hpp>
#include <string>
#include <thread>

class BareSender : public proton::messaging_handler {
 public:
  // BareSender attaches a sending link to the address at url with the options and returns
  // once it is open.
  BareSender(const std::string& url, const std::string& address,
             const proton::sender_options& options = {}) {
    thread_ = std::jthread([this] { container_.run(); });
    container_.open_sender(url + "/" + address, options,
                           proton::connection_options().handler(*this));
    ready_.get_future().wait();
  }
  ~BareSender() override {
    work_->add([this] { sender_.connection().close(); });
    thread_.join();
  }

  // Send transfers the message and waits for its outcome: true when the peer accepted it.
  bool Send(const proton::message& m) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    work_->add([this, m, done] { pending_[sender_.send(m)] = done; });
    return result.get();
  }

 private:
  void on_sender_open(proton::sender& s) override {
    sender_ = s;
    work_ = &s.work_queue();
    ready_.set_value();
  }
  void on_tracker_accept(proton::tracker& t) override { Finish(t, true); }
  void on_tracker_reject(proton::tracker& t) override { Finish(t, false); }
  void on_tracker_release(proton::tracker& t) override { Finish(t, false); }
  void Finish(proton::tracker& t, bool ok) {
    auto it = pending_.find(t);
    if (it == pending_.end()) return;
    it->second->set_value(ok);
    pending_.erase(it);
  }

  proton::container container_;
  proton::sender sender_;                                                   // container thread only
  std::map<proton::tracker, std::shared_ptr<std::promise<bool>>> pending_;  // container thread only
  proton::work_queue* work_ = nullptr;
  std::promise<void> ready_;
  std::jthread thread_;
};
