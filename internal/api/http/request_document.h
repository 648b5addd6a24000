// The first steps every ingest endpoint takes: read the body into its document and validate it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "components/base/error.h"
#include "components/http_server/request.h"
#include "components/http_server/response_writer.h"
#include "internal/api/http/documents.h"
#include "internal/api/http/errors.h"

namespace api_http {

// kStatusInvalidDocument answers a body that is not a valid document of the route.
inline constexpr int kStatusInvalidDocument = 204;

// ErrBodyTooLarge is the decoding error of a body that the server did not read because of its
// size (an ErrDecode).
base::Error ErrBodyTooLarge();

// kNetworkThreadDecodeLimit is the largest body that ReadDocument decodes on the server's
// network thread; a larger one is decoded on a handler thread, so that no connection waits
// long behind it.
inline constexpr size_t kNetworkThreadDecodeLimit = 64 * 1024;

// DecodingBytes estimates, from a body, the most memory that decoding it into any of the
// documents builds beyond the body itself: the texts it keeps (an ill-formed byte becomes the
// three bytes of U+FFFD), the parser's copy of its longest token, and a struct for each list
// entry (at most one per "{" or "," of the body, at most kMaxListEntries) in a list that
// doubles. The server holds that much of its body budget for a large body (ServerOptions::
// handling_bytes). Pure.
size_t DecodingBytes(std::string_view body);

// DecodingTurn holds, while it lives, one of the turns that bound the bodies decoded at once on
// handler threads to the number of processors: decoding keeps a processor busy, and each body
// decoded at once holds its document's memory. Waits for a turn. Thread-safe.
class DecodingTurn {
 public:
  DecodingTurn();
  ~DecodingTurn();
  DecodingTurn(const DecodingTurn&) = delete;
  DecodingTurn& operator=(const DecodingTurn&) = delete;
};

// kUndecodableMessage and kInvalidMessage begin the warnings of WarnUndecodable and WarnInvalid.
inline constexpr std::string_view kUndecodableMessage = "invalid request json";
inline constexpr std::string_view kInvalidMessage = "received invalid request";

// WarnUndecodable logs the warning of a body that does not decode: "invalid request json", the
// error cut at kErrorLimit. Like WarnInvalid, it builds the entry in buffers that the calling
// thread keeps for its next warning. Thread-safe.
void WarnUndecodable(const base::Error& err, std::source_location loc);

// WarnInvalid logs the warning of a document that fails validation: "received invalid request:
// %v", the document's Describe form cut at kDescribeLimit, with the error cut at kErrorLimit.
// Thread-safe. Defined for the four documents.
template <typename T>
void WarnInvalid(const T& doc, const base::Error& err, std::source_location loc);

// RefusalReason gives the reason of a refused document as its warning logs it: the message and
// the error cut at kErrorLimit, "invalid request json: <error>". Thread-safe.
std::string RefusalReason(std::string_view message, const base::Error& err);

// DecodeDocument gives the body's document of type T when it decodes and validates. Otherwise
// it logs one warning (WarnUndecodable, WarnInvalid), answers 204 and gives nothing; when
// refusal is given, it gets the warning's RefusalReason. A body over kNetworkThreadDecodeLimit
// is decoded in a DecodingTurn. Thread-safe.
template <typename T>
std::optional<T> DecodeDocument(http_server::ResponseWriter& w, const http_server::Request& r,
                                std::source_location loc, std::string* refusal = nullptr) {
  std::optional<DecodingTurn> turn;
  if (r.body.size() > kNetworkThreadDecodeLimit) turn.emplace();
  base::Result<T> doc = r.body_too_large ? base::Fail(ErrBodyTooLarge()) : DecodeRequest<T>(r.body);
  if (!doc) {
    WarnUndecodable(doc.error(), loc);
    if (refusal) *refusal = RefusalReason(kUndecodableMessage, doc.error());
    w.WriteHeader(kStatusInvalidDocument);
    return std::nullopt;
  }
  if (base::Error err = doc->Validate()) {
    WarnInvalid(*doc, err, loc);
    if (refusal) *refusal = RefusalReason(kInvalidMessage, err);
    w.WriteHeader(kStatusInvalidDocument);
    return std::nullopt;
  }
  return std::move(*doc);
}

// kDocumentKey holds, between a request's call on the network thread and its call on a handler
// thread, the document decoded in the first.
inline constexpr std::string_view kDocumentKey = "api_http.document";

// ReadDocumentOnNetworkThread is ReadDocument's first step on the server's network thread: it
// gives a valid document for the handler to start on, answers an invalid one (with its refusal,
// as DecodeDocument), and sends a body over kNetworkThreadDecodeLimit to a handler thread
// undecoded; the last two give nothing.
template <typename T>
std::optional<T> ReadDocumentOnNetworkThread(http_server::ResponseWriter& w,
                                             http_server::Request& r, std::source_location loc,
                                             std::string* refusal = nullptr) {
  if (!r.body_too_large && r.body.size() > kNetworkThreadDecodeLimit) {
    r.ContinueOnHandlerThread();
    return std::nullopt;
  }
  return DecodeDocument<T>(w, r, loc, refusal);
}

// ContinueWithDocument keeps the document in the request and continues the call on a handler
// thread, where ReadDocument gives it back.
template <typename T>
void ContinueWithDocument(http_server::Request& r, T doc) {
  r.SetValue(std::string(kDocumentKey), std::make_shared<T>(std::move(doc)));
  r.ContinueOnHandlerThread();
}

// kOutcomeKey holds, for a request whose service call went on without blocking, where the
// call's outcome arrives before the handler is called again.
inline constexpr std::string_view kOutcomeKey = "api_http.outcome";

// StartOrContinue hands a valid document to start, on the network thread, which starts its
// service call without blocking and gives true, or gives false having done nothing. Once the
// call has ended, the handler is called again on a network thread and OutcomeOf gives the
// outcome. When start cannot, the document is kept and the call continues on a handler thread
// (see ContinueWithDocument).
template <typename T, typename Start>
void StartOrContinue(http_server::Request& r, T doc, Start start) {
  auto outcome = std::make_shared<base::Error>();
  auto resume = r.ContinueWhenCalled();
  if (start(doc, [outcome, resume](const base::Error& err) {
        *outcome = err;
        resume();
      })) {
    r.SetValue(std::string(kOutcomeKey), outcome);
    return;
  }
  ContinueWithDocument(r, std::move(doc));
}

// OutcomeOf gives, in the call that follows StartOrContinue's start, the service call's outcome;
// nothing in any other call.
inline const base::Error* OutcomeOf(const http_server::Request& r) {
  const auto* outcome = r.ValueAs<std::shared_ptr<base::Error>>(kOutcomeKey);
  return outcome ? outcome->get() : nullptr;
}

// ReadDocument gives the request's document of type T for the handler to act on, as
// DecodeDocument does, on a handler thread or outside the server. On the server's network
// thread it gives nothing: it answers an invalid document there at once, and keeps a valid one
// in the request and continues the call on a handler thread, where the next call gives it
// back. A body over kNetworkThreadDecodeLimit goes to the handler thread undecoded. An invalid
// document's refusal is given as DecodeDocument gives it.
template <typename T>
std::optional<T> ReadDocument(http_server::ResponseWriter& w, http_server::Request& r,
                              std::source_location loc = std::source_location::current(),
                              std::string* refusal = nullptr) {
  if (r.OnNetworkThread()) {
    if (std::optional<T> doc = ReadDocumentOnNetworkThread<T>(w, r, loc, refusal)) {
      ContinueWithDocument(r, std::move(*doc));
    }
    return std::nullopt;
  }
  if (const auto* kept = r.ValueAs<std::shared_ptr<T>>(kDocumentKey)) return std::move(**kept);
  return DecodeDocument<T>(w, r, loc, refusal);
}

}  // namespace api_http
