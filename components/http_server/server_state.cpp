#include "components/http_server/server_state.h"

#include "components/http_server/session.h"

namespace http_server {

uint64_t serverState::addSession(const std::shared_ptr<session>& s) {
  std::lock_guard lock(mu_);
  uint64_t id = next_id_++;
  sessions_.emplace(id, s);
  return id;
}

void serverState::removeSession(uint64_t id) {
  std::lock_guard lock(mu_);
  sessions_.erase(id);
  if (sessions_.empty()) cv_.notify_all();
}

void serverState::servingEnded() {
  std::lock_guard lock(mu_);
  serving_ended_ = true;
  cv_.notify_all();
}

bool serverState::waitDrained(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return serving_ended_ && sessions_.empty(); });
}

void serverState::closeIdle() {
  boost::system::error_code ec;
  acceptor.close(ec);
  accept_retry.cancel();
  std::vector<std::shared_ptr<session>> open;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  for (const auto& s : open) s->Shutdown();
}

void serverState::closeAll() {
  std::vector<std::shared_ptr<session>> open;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  for (const auto& s : open) s->ForceClose();
}

}  // namespace http_server
