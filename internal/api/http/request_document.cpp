#include "internal/api/http/request_document.h"

#include <algorithm>
#include <semaphore>
#include <string>
#include <thread>
#include <variant>

#include "components/http_server/request.h"
#include "components/logger/logger.h"
#include "internal/api/http/describe.h"
#include "internal/api/http/document_reader.h"

namespace api_http {

namespace {

// kKeptWarningBytes is what a thread keeps of its warning's buffers after a warning: a larger
// one is given back, so that the handler threads do not each keep the largest warning's memory.
constexpr size_t kKeptWarningBytes = 4 * 1024;

void GiveBackLarge(std::string& buffer) {
  if (buffer.capacity() > kKeptWarningBytes) std::string().swap(buffer);
}

// The list entry with the largest struct, twice: a list that doubles holds up to twice its
// entries.
constexpr size_t kEntryBytes = 2 * std::max({sizeof(TrainSystemsMonitoringDataMeasurements),
                                             sizeof(Counter), sizeof(ActiveEvents)});

std::counting_semaphore<>& DecodingTurns() {
  static std::counting_semaphore<> turns(
      static_cast<std::ptrdiff_t>(std::max(1u, std::thread::hardware_concurrency())));
  return turns;
}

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

size_t DecodingBytes(std::string_view body) {
  size_t ill_formed = 0;  // at most: every byte outside ASCII
  size_t entries = 0;
  for (const char c : body) {
    ill_formed += static_cast<unsigned char>(c) >= 0x80;
    entries += c == '{' || c == ',';
  }
  const size_t texts = body.size() + 2 * ill_formed;
  const size_t longest_token = std::min(texts, kMaxTokenBytes);
  return texts + 2 * longest_token + std::min(entries, kMaxListEntries) * kEntryBytes;
}

DecodingTurn::DecodingTurn() { DecodingTurns().acquire(); }

DecodingTurn::~DecodingTurn() { DecodingTurns().release(); }

base::Error ErrBodyTooLarge() {
  return base::Errorf("{}: request body larger than {} bytes", ErrDecode,
                      http_server::kMaxBodyBytes);
}

std::string RefusalReason(std::string_view message, const base::Error& err) {
  std::string reason(message);
  reason += ": ";
  reason += CutText(err.Text());
  return reason;
}

void WarnUndecodable(const base::Error& err, std::source_location loc) {
  std::string* error = nullptr;
  logger::Entry& entry = WarningEntry(error);
  entry.message += kUndecodableMessage;
  AppendCutText(*error, err.Text());
  logger::Log(entry, loc);
  GiveBackLarge(entry.message);
  GiveBackLarge(*error);
}

template <typename T>
void WarnInvalid(const T& doc, const base::Error& err, std::source_location loc) {
  std::string* error = nullptr;
  logger::Entry& entry = WarningEntry(error);
  entry.message += kInvalidMessage;
  entry.message += ": ";
  AppendDescribe(entry.message, doc);
  AppendCutText(*error, err.Text());
  logger::Log(entry, loc);
  GiveBackLarge(entry.message);
  GiveBackLarge(*error);
}

template void WarnInvalid(const MeasurementsRequest&, const base::Error&, std::source_location);
template void WarnInvalid(const CountersRequest&, const base::Error&, std::source_location);
template void WarnInvalid(const EventsRequest&, const base::Error&, std::source_location);
template void WarnInvalid(const OpenEventRequest&, const base::Error&, std::source_location);

}  // namespace api_http
