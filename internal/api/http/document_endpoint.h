// DocumentEndpoint: the protocol that every ingest endpoint follows around its own extraction.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "components/amqp_connection/connection.h"
#include "components/base/error.h"
#include "components/http_server/request.h"
#include "components/http_server/response_writer.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/request_document.h"
#include "internal/api/http/response_code.h"
#include "internal/quarantine/keeper.h"

namespace api_http {

// KeepRefused hands the keeper the request's document, refused with the answer for the reason,
// received now: the refusal follows the reading of the document at once, or for a 205 after a
// started send, its outcome. The body moves into the entry: the request has been answered and
// needs it no more.
void KeepRefused(quarantine::Keeper& keeper, http_server::Request& r, int answer,
                 std::string reason);

// DocumentEndpoint gives the handler function of the documents of type T, which answers a
// request in up to three calls. On the network thread it reads and validates the document
// (ReadDocumentOnNetworkThread answers an invalid one 204 there), takes the service call's
// arguments from it and starts the call without blocking. When the call has started, the next
// call writes its outcome. When it could not start, or the body was too large to decode on the
// network thread, the handler thread reads the document again and makes the call, blocking.
//
// arguments_of(doc) gives the call's arguments from a valid document, or logs why they are not
// valid and gives an error whose text is the refusal's reason; the document is answered 204.
// start(ctx, doc, args, done) starts the call as the services' Start* do; handle(ctx, doc, args)
// makes it as their Handle* do. loc is the endpoint's place in the warnings. When keeper is not
// null, every document answered 204 or 205 is handed to it with the reason that was logged,
// unless a replay posted it (quarantine::kReplayField); the answer never depends on it. The handler
// keeps no state and runs on many threads at once.
template <typename T, typename ArgumentsOf, typename Start, typename Handle>
http_server::Handler DocumentEndpoint(std::source_location loc, quarantine::Keeper* keeper,
                                      ArgumentsOf arguments_of, Start start, Handle handle) {
  return [=](http_server::ResponseWriter& w, http_server::Request& r) {
    // The refusal's reason is only built for a keeper.
    std::string reason;
    std::string* refusal = keeper ? &reason : nullptr;
    auto refused = [&](int answer) {
      // A replayed document that is refused again keeps the entry it came from.
      if (keeper && !r.header.Has(quarantine::kReplayField)) {
        KeepRefused(*keeper, r, answer, std::move(reason));
      }
    };
    auto invalid_arguments = [&](const base::Error& err) {
      w.WriteHeader(kStatusInvalidDocument);
      if (refusal) *refusal = err.Text();
      refused(kStatusInvalidDocument);
    };
    auto write_outcome = [&](const base::Error& outcome) {
      WriteOutcome(outcome, w);
      if (outcome && !IsAMQPSendError(outcome)) {
        if (refusal) *refusal = CutText(outcome.Text());
        refused(kStatusNotProcessable);
      }
    };
    if (r.OnNetworkThread()) {
      std::optional<T> doc = ReadDocumentOnNetworkThread<T>(w, r, loc, refusal);
      if (!doc) {
        if (!reason.empty()) refused(kStatusInvalidDocument);
        return;
      }
      auto args = arguments_of(*doc);
      if (!args) return invalid_arguments(args.error());
      StartOrContinue(r, std::move(*doc), [&](const T& d, amqp_connection::SendDone done) {
        return start(r.context, d, *args, std::move(done));
      });
      return;
    }
    if (const base::Error* outcome = OutcomeOf(r)) return write_outcome(*outcome);
    std::optional<T> doc = ReadDocument<T>(w, r, loc, refusal);
    if (!doc) {
      if (!reason.empty()) refused(kStatusInvalidDocument);
      return;
    }
    auto args = arguments_of(*doc);
    if (!args) return invalid_arguments(args.error());
    write_outcome(handle(r.context, *doc, *args));
  };
}

}  // namespace api_http
