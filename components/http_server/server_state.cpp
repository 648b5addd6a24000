#include "components/http_server/server_state.h"

#include <unistd.h>

#include "components/http_server/session.h"

namespace http_server {

uint64_t ServerState::AddSession(const std::shared_ptr<Session>& s) {
  std::lock_guard lock(mu_);
  uint64_t id = next_id_++;
  sessions_.emplace(id, s);
  return id;
}

void ServerState::RemoveSession(uint64_t id) {
  std::lock_guard lock(mu_);
  sessions_.erase(id);
  if (sessions_.empty()) cv_.notify_all();
}

void ServerState::ServingEnded() {
  std::lock_guard lock(mu_);
  serving_ended_ = true;
  cv_.notify_all();
}

bool ServerState::WaitDrained(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return serving_ended_ && sessions_.empty(); });
}

void ServerState::BeginDrain() {
  // The descriptor is released from the reactor and then closed, never shut down: the
  // listening socket may live on through a duplicate (the service manager's descriptor store),
  // whose queued connections wait for the next server. Merely closing it would leave the socket
  // in the reactor's epoll set, which would go on hearing of those connections.
  boost::system::error_code ec;
  int fd = acceptor.release(ec);
  if (!ec) ::close(fd);
  accept_retry.cancel();
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  for (const auto& s : open) s->Shutdown();
}

void ServerState::CloseAll() {
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  for (const auto& s : open) s->ForceClose();
}

}  // namespace http_server
