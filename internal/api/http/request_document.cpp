#include "internal/api/http/request_document.h"

#include <string>
#include <variant>

#include "components/http_server/request.h"
#include "components/logger/logger.h"
#include "internal/api/http/describe.h"

namespace api_http {

namespace {

// WarningEntry gives the calling thread's entry for the warning of an invalid body, with its
// message and "error" text emptied. Their buffers stay from the thread's last warning, so that
// once they have grown to the size of the warnings, a warning allocates nothing.
logger::Entry& WarningEntry(std::string*& error) {
  thread_local logger::Entry entry{.level = logger::Level::kWarning,
                                   .time = {},
                                   .message = {},
                                   .func = {},
                                   .file = {},
                                   .fields = {{"error", ""}}};
  entry.message.clear();
  error = &std::get<std::string>(entry.fields.front().value);
  error->clear();
  return entry;
}

}  // namespace

base::Error ErrBodyTooLarge() {
  return base::Errorf("{}: request body larger than {} bytes", ErrDecode,
                      http_server::kMaxBodyBytes);
}

void WarnUndecodable(const base::Error& err, std::source_location loc) {
  std::string* error = nullptr;
  logger::Entry& entry = WarningEntry(error);
  entry.message += "invalid request json";
  AppendCutText(*error, err.Text());
  logger::Log(entry, loc);
}

template <typename T>
void WarnInvalid(const T& doc, const base::Error& err, std::source_location loc) {
  std::string* error = nullptr;
  logger::Entry& entry = WarningEntry(error);
  entry.message += "received invalid request: ";
  AppendDescribe(entry.message, doc);
  AppendCutText(*error, err.Text());
  logger::Log(entry, loc);
}

template void WarnInvalid(const MeasurementsRequest&, const base::Error&, std::source_location);
template void WarnInvalid(const CountersRequest&, const base::Error&, std::source_location);
template void WarnInvalid(const EventsRequest&, const base::Error&, std::source_location);
template void WarnInvalid(const OpenEventRequest&, const base::Error&, std::source_location);

}  // namespace api_http
