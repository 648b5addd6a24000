// SenderCache: the sending links of one connection, attached once per name and then reused.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "components/amqp_connection/client.h"
#include "components/amqp_connection/completion.h"

namespace amqp_connection {

// SenderSlot is one cached sending link: attached, or with its attach still under way. Sends
// that miss the cache while the attach is under way wait for it and share its outcome.
struct SenderSlot {
  explicit SenderSlot(LinkAttach attach) : link(attach.link), opened(std::move(attach.opened)) {}
  const int link;
  const std::shared_ptr<Completion> opened;  // finished by the attach
  std::atomic<bool> open{false};             // the attach succeeded; read without a lock
  std::once_flag classified;                 // a failed attach is classified once
  base::Error failure;                       // the classified failure, set under classified
  bool Failed() const {
    auto outcome = opened->Outcome();
    return outcome && *outcome;
  }
};

// SenderCache maps link names to slots. Lookups share a reader lock; starting an attach and
// taking the whole cache hold the writer side. Thread-safe.
class SenderCache {
 public:
  // Get gives the slot cached under name, or null.
  std::shared_ptr<SenderSlot> Get(const std::string& name);
  // GetOrStart gives the slot cached under name; when there is none, or only a failed one, it
  // stores a new slot for the attach that start begins (under the writer lock, so that one
  // attach serves every sender that comes meanwhile).
  std::shared_ptr<SenderSlot> GetOrStart(const std::string& name,
                                         const std::function<LinkAttach()>& start);
  // TakeAll empties the cache and gives the links it held.
  std::vector<int> TakeAll();
  // Links gives the links held, leaving the cache as it is.
  std::vector<int> Links();

 private:
  std::shared_mutex senders_lock_;
  std::map<std::string, std::shared_ptr<SenderSlot>> senders_;  // guarded by senders_lock_
};

}  // namespace amqp_connection
