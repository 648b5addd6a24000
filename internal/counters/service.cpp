/*
 * Turns a set of named counters into at most one AMQP message per enumeration file and sends it to
 * the address derived from the rolling stock number. HandleCounters is the blocking path: it sends
 * file by file and joins the errors. StartCounters is the path for callers that must not wait, and
 * takes the work only with exactly one file and a link that can send at once. Both build through
 * PrepareCountersAMQPMessage and report through RecordSend, so logs and metrics agree whichever
 * path ran.
 */
#include "internal/counters/service.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

#include "components/amqp_connection/message_builder.h"
#include "components/dynamic/parse.h"
#include "components/logger/logger.h"
#include "components/message_format/builders/addresses.h"
#include "components/message_format/builders/counter_message_builder.h"
#include "components/message_format/enumeration_files/enumeration_list.h"
#include "components/metrics/metrics.h"

namespace counters {
namespace {

// Set as the time to live of each message, so counters held up for longer than three hours may be
// dropped instead of arriving late.
constexpr base::Duration kCountersTTL = std::chrono::hours(3);

// Both send paths take their options from here, which keeps link name and durability the same for
// blocking and asynchronous sends. The function hides the type's name inside this namespace, so
// the type has to be written with its own namespace.
amqp_connection::SenderOptions SenderOptions() {
  return {.name = std::string(builders::kCountersLinkName),
          .capabilities = {},
          .source_durability = amqp_connection::Durability::kUnsettledState,
          .target_durability = amqp_connection::Durability::kUnsettledState};
}

}  // namespace

// Keeps only a pointer to the connection, which must therefore outlive the service.
Service::Service(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number,
                 std::vector<enumeration_files::EnumerationV1> enumeration_list)
    : amqp_conn_(&amqp_conn),
      rolling_stock_number_(std::move(rolling_stock_number)),
      enumerations_(std::move(enumeration_list)) {}

Service NewService(amqp_connection::Connection& amqp_conn, std::string rolling_stock_number,
                   std::vector<enumeration_files::EnumerationV1> enumerations) {
  // Any count other than one only warns; the service is built all the same. With two files
  // HandleCounters sends two messages under one sequence number; with none it sends nothing.
  // StartCounters gives false in both cases.
  if (enumerations.size() != 1) {
    logger::Warning(fmt::format(
        "counters service was built expecting only one enumeration file, please implement "
        "changes to fix sequence number now that you're using {}",
        enumerations.size()));
  }
  return Service(amqp_conn, std::move(rolling_stock_number), std::move(enumerations));
}

// Runs once for each attempted file, also when its message could not be built. The start time is
// taken before the build, so the recorded duration covers conversion as well as sending.
void Service::RecordSend(const enumeration_files::EnumerationV1& enumeration,
                         const base::Error& err,
                         std::chrono::steady_clock::time_point start) const {
  logger::Fields fields{{"rsuNumber", rolling_stock_number_},
                        {"enumeration", enumeration.header.identifier}};
  const std::string address = builders::GetCountersAddress(rolling_stock_number_);
  if (err) {
    fields.emplace_back("error", err);
    logger::Error("failed to send counters over amqp", std::move(fields));
    metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "counters", "sent_nok", "tx",
                               start);
    // Without this return a failed send would be counted as sent_ok too.
    return;
  }
  if (logger::Enabled(logger::Level::kDebug)) {
    logger::Debug("successfully sent counters over amqp", std::move(fields));
  }
  metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "counters", "sent_ok", "tx", start);
}

base::Error Service::HandleCounters(const base::Context& ctx, int64_t sequence_number,
                                    const Counters& counters) const {
  if (counters.empty()) {
    logger::Debug("empty counters message ignored for amqp");
    return {};
  }
  std::vector<base::Error> errs;
  // A failing file does not stop the ones after it: if the second of three fails, the third is
  // still sent and the result holds one error.
  for (const enumeration_files::EnumerationV1& enumeration : enumerations_) {
    const auto start = std::chrono::steady_clock::now();
    base::Error err = SendOverAMQP(ctx, sequence_number, enumeration, counters);
    RecordSend(enumeration, err, start);
    if (err) errs.push_back(std::move(err));
  }
  return base::Join(errs);
}

// False means that nothing was started and done was not called, so the caller can still use
// HandleCounters. True means that the outcome goes to done.
bool Service::StartCounters(const base::Context& ctx, int64_t sequence_number,
                            const Counters& counters, amqp_connection::SendDone done) const {
  // Checked before the empty case, so empty counters also give false when there are two files or
  // the link is not ready.
  if (enumerations_.size() != 1 ||
      !amqp_conn_->CanSendAsync(std::string(builders::kCountersLinkName))) {
    return false;
  }
  if (counters.empty()) {
    logger::Debug("empty counters message ignored for amqp");
    done({});
    return true;
  }
  const enumeration_files::EnumerationV1& enumeration = enumerations_.front();
  const auto start = std::chrono::steady_clock::now();
  // Captures this and a reference to the stored enumeration, not copies, so the service must stay
  // alive and in place until the callback has run. Since done is moved in here, later steps must
  // go through finish. Join wraps the single error into the form that HandleCounters returns.
  auto finish = [this, &enumeration, start, done = std::move(done)](const base::Error& err) {
    RecordSend(enumeration, err, start);
    done(err ? base::Join({err}) : base::Error{});
  };
  base::Result<proton::message> message =
      PrepareCountersAMQPMessage(sequence_number, enumeration, counters);
  if (!message) {
    // done runs on the calling thread here. The result is still true, because false would invite
    // the caller to handle the same counters again.
    finish(message.error());
    return true;
  }
  amqp_connection::SenderOptions options = SenderOptions();
  amqp_conn_->SendAsync(ctx, options.name, builders::GetCountersAddress(rolling_stock_number_),
                        std::move(*message), &options, std::move(finish));
  return true;
}

base::Result<proton::message> Service::PrepareCountersAMQPMessage(
    int64_t sequence_number, const enumeration_files::EnumerationV1& enumeration,
    const Counters& counters) const {
  // One time serves both the body and the message's creation property, so the two cannot differ.
  const auto created = std::chrono::system_clock::now();
  // A counter that the file names but the caller did not supply gives an empty optional, not an
  // error. A supplied one keeps its uint32_t type, which the conversion checks against the field's
  // type.
  auto retrieve_value =
      [&counters](std::string_view name) -> base::Result<std::optional<dynamic::Value>> {
    const auto it = counters.find(std::string(name));
    if (it == counters.end()) return std::nullopt;
    return dynamic::Value(it->second);
  };
  enumeration_files::EnumerationList list =
      enumeration_files::MakeEnumerationList(enumeration, retrieve_value);
  // One usable value is enough to send: with three fields and one failure the other two go out
  // after a warning. Only an error with no value left stops the message; without an error the
  // count is not looked at.
  if (list.err) {
    if (enumeration_files::CountEnumeratedValues(list.values) == 0) {
      return base::Fail(
          base::Error::New("failed to convert all counters to AMQP payload: " + list.err.Text()));
    }
    logger::Warning("failed to convert some counters to AMQP payload, sending the rest",
                    {{"error", list.err}});
  }

  dynamic::Map body = builders::NewCounterMessageBuilder()
                          .WithEnumeration(enumeration.header.identifier)
                          .WithCreatedTimestamp(created)
                          .WithCountersList(std::move(list.values))
                          .Build();

  // The number must fit 16 unsigned bits: "815" gives 815, while "65536" fails and no message is
  // built.
  base::Result<uint16_t> designation = dynamic::ParseInteger<uint16_t>(rolling_stock_number_);
  if (!designation) return base::Fail(designation.error());

  const std::string address = builders::GetCountersAddress(rolling_stock_number_);
  return amqp_connection::NewMessageBuilder()
      .WithTo(address)
      .WithSubject(address)
      .WithCreationTimestamp(created)
      .WithTTL(kCountersTTL)
      .WithPriority(amqp_connection::kNormalMessagePriority)
      .WithProperty("x-generated-by", "tovri_vexa")
      .WithProperty("sequence", sequence_number)
      .WithProperty("designation", *designation)
      .WithPayload(dynamic::List{std::move(body)})
      .Build();
}

base::Error Service::SendOverAMQP(const base::Context& ctx, int64_t sequence_number,
                                  const enumeration_files::EnumerationV1& enumeration,
                                  const Counters& counters) const {
  base::Result<proton::message> message =
      PrepareCountersAMQPMessage(sequence_number, enumeration, counters);
  // A build error returns before the connection is used; HandleCounters still records it as a
  // failed send.
  if (!message) return message.error();
  const std::string address = builders::GetCountersAddress(rolling_stock_number_);
  amqp_connection::SenderOptions options = SenderOptions();
  return amqp_conn_->SendWithOpts(ctx, options.name, address, *message, &options);
}

}  // namespace counters
