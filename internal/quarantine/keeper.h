// Keeper: where the ingest endpoints hand the documents that they refuse, to be kept for replay.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quarantine {

// kReplayField is the request header field with which a replay posts a kept document again,
// holding the entry's name. A document that carries it and is refused again is not kept a second
// time: its entry stays where the replay found it.
inline constexpr std::string_view kReplayField = "X-Quarantine-Replay";

// Entry is what is kept of one refused document. A value; thread-compatible.
struct Entry {
  std::string endpoint;  // the request's path, where a replay posts the body again
  int answer = 0;        // the status code the document was answered with: 204 or 205
  std::string reason;    // the warning text logged for the refusal, already bounded by the caller
  std::chrono::system_clock::time_point received;  // the wall clock when the request arrived
  std::string body;  // the request body, byte for byte; its size is kept beside it
  // body_unread tells that the server did not read the body, for it was over the server's own
  // limit: nothing of it can be kept, and the keeper counts the entry as too large.
  bool body_unread = false;
};

// Keeper keeps refused documents. Implementations are thread-safe, and Keep neither blocks nor
// touches the disk.
class Keeper {
 public:
  virtual ~Keeper() = default;
  // Keep takes the entry to be kept. It gives no outcome: an entry that cannot be kept is
  // counted and logged by the keeper, and the caller's answer never depends on it.
  virtual void Keep(Entry entry) = 0;
};

}  // namespace quarantine
