// Replay: posts the quarantine's entries again to the service that refused them, once the cause
// is fixed, and removes each one that it takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "components/base/context.h"
#include "components/base/error.h"

namespace quarantine {

// kDefaultReplayTimeout bounds one replayed request: connecting, sending and the answer's
// header. It is several times the service's send timeout, within which a document is answered.
inline constexpr std::chrono::seconds kDefaultReplayTimeout{30};

// ReplayURL is where a replay posts: plain HTTP on host and port, each entry's endpoint after
// the prefix. A value.
struct ReplayURL {
  std::string host;    // a name, an IPv4 address, or an IPv6 address in brackets: "[::1]"
  uint16_t port = 80;  // 80 when the URL names none
  std::string prefix;  // a path without a trailing slash, or empty
};

// ParseReplayURL reads "http://HOST[:PORT][/PREFIX]". It refuses another scheme, user
// information, a missing host, a port outside 1-65535, a query and a fragment. Thread-safe.
base::Result<ReplayURL> ParseReplayURL(std::string_view url);

// ReplayOptions tune a replay. A value.
struct ReplayOptions {
  std::chrono::steady_clock::duration timeout = kDefaultReplayTimeout;  // for each request
};

// ReplaySummary counts what a replay did with the entries that it listed. A value.
struct ReplaySummary {
  uint64_t entries = 0;  // listed: removed + kept + skipped
  uint64_t removed = 0;  // answered 200 and removed
  uint64_t kept = 0;     // left in the directory: the entries that a later replay tries again
  uint64_t skipped = 0;  // gone before they were read: the service removed them to make room
};

// Replay posts each entry of the quarantine directory, oldest first, to its endpoint at the
// base URL: the body byte for byte, as "application/json", with the entry's name in
// kReplayField, on a connection of its own that ends with the answer. An entry answered 200 is
// removed; any other answer, a request that fails or times out (options.timeout), and an entry that
// cannot be read or names no valid endpoint are kept. When the service cannot be connected to, the
// replay stops there and keeps the rest; likewise when ctx ends. An entry that is gone by the time
// it is read is skipped. It writes one line to output for each entry (its name, endpoint, the
// answer or the error, and "removed", "kept" or "skipped"), a line when it stops early, and a
// summary line last. It fails, having posted nothing, for a URL that ParseReplayURL refuses, a host
// that cannot be resolved, or a directory that cannot be listed. Entries are removed with
// RemoveEntry, so it may run beside the service's writer. Blocks; not to be run twice at once on a
// directory.
base::Result<ReplaySummary> Replay(const base::Context& ctx, const std::string& directory,
                                   std::string_view base_url, std::ostream& output,
                                   const ReplayOptions& options = {});

}  // namespace quarantine
