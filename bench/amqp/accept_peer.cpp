// An AMQP peer that accepts every message as fast as it can; prints its port on stdout.
#include <iostream>
#include <proton/connection.hpp>
#include <proton/connection_options.hpp>
#include <proton/container.hpp>
#include <proton/listen_handler.hpp>
#include <proton/listener.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/receiver.hpp>
#include <proton/receiver_options.hpp>

namespace {

class Acceptor : public proton::messaging_handler, public proton::listen_handler {
 public:
  void on_container_start(proton::container& c) override {
    listener_ = c.listen("127.0.0.1:0", *this);
  }
  void on_open(proton::listener& l) override { std::cout << l.port() << std::endl; }
  proton::connection_options on_accept(proton::listener&) override {
    return proton::connection_options().handler(*this);
  }
  void on_receiver_open(proton::receiver& r) override {
    if (r.active()) return;
    r.open(proton::receiver_options().credit_window(1000));
  }
  // Messages are accepted and settled by the default auto-accept.
  void on_error(const proton::error_condition&) override {}
  void on_transport_error(proton::transport&) override {}

 private:
  proton::listener listener_;
};

}  // namespace

int main() {
  Acceptor a;
  proton::container(a).run();
}
