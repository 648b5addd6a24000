/*
 * Turns a refused request into a keeper's entry, stamped with the current time.
 */
#include "internal/api/http/document_endpoint.h"

#include <chrono>

namespace api_http {

void KeepRefused(quarantine::Keeper& keeper, http_server::Request& r, int answer,
                 std::string reason) {
  // The body is moved while the entry is built, whatever Keep then does.
  keeper.Keep(quarantine::Entry{.endpoint = r.path,
                                .answer = answer,
                                .reason = std::move(reason),
                                .received = std::chrono::system_clock::now(),
                                .body = std::move(r.body),
                                .body_unread = r.body_too_large});
}

}  // namespace api_http
