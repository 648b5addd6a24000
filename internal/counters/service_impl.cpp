/*
 * Converts counters into one shore message per enumeration file and hands each to the sender.
 * CountersMessage does the conversion and stores a failure in the payload instead of returning it,
 * so a file that cannot be converted still passes through the sender like the others.
 * HandleCounters sends all files in turn and joins their errors; StartCounters starts the single
 * file's message and lets the callback carry the result. Both leave the sender unused when there
 * are no counters.
 */
#include "internal/counters/service_impl.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "components/dynamic/value.h"
#include "components/logger/logger.h"
#include "components/message_format/builders/counter_message_builder.h"
#include "components/message_format/enumeration_files/enumeration_list.h"

namespace counters {

ServiceImpl::ServiceImpl(const shore::Sender& sender,
                         std::vector<enumeration_files::EnumerationV1> enumeration_list)
    : sender_(&sender), enumerations_(std::move(enumeration_list)) {}

ServiceImpl NewService(const shore::Sender& sender,
                       std::vector<enumeration_files::EnumerationV1> enumerations) {
  // A warning only: with no files the service still works, HandleCounters then sending nothing and
  // StartCounters giving false.
  if (enumerations.size() != 1) {
    logger::Warning(fmt::format(
        "counters service was built expecting only one enumeration file, please implement "
        "changes to fix sequence number now that you're using {}",
        enumerations.size()));
  }
  return ServiceImpl(sender, std::move(enumerations));
}

base::Error ServiceImpl::HandleCounters(const base::Context& ctx, int64_t sequence_number,
                                        const Counters& counters) const {
  if (counters.empty()) {
    logger::Debug("empty counters message ignored for amqp");
    return {};
  }
  std::vector<base::Error> errs;
  // Each file is tried whatever happened to the one before, so one failure among three files still
  // leaves two sends and gives one joined error.
  for (const enumeration_files::EnumerationV1& enumeration : enumerations_) {
    base::Error err = sender_->Send(ctx, CountersMessage(sequence_number, enumeration, counters));
    if (err) errs.push_back(std::move(err));
  }
  return base::Join(errs);
}

bool ServiceImpl::StartCounters(const base::Context& ctx, int64_t sequence_number,
                                const Counters& counters, amqp_connection::SendDone done) const {
  // Comes before the empty check, so false can also be the answer for empty counters. done stays
  // uncalled on this way out, which lets the caller turn to HandleCounters without a double
  // report.
  if (enumerations_.size() != 1 || !sender_->CanStart(shore::Kind::kCounters)) return false;
  if (counters.empty()) {
    logger::Debug("empty counters message ignored for amqp");
    done({});
    return true;
  }
  // Joined as HandleCounters joins the errors of its files.
  sender_->Start(ctx, CountersMessage(sequence_number, enumerations_.front(), counters),
                 [done = std::move(done)](const base::Error& err) {
                   done(err ? base::Join({err}) : base::Error{});
                 });
  // True even if the payload holds a conversion error, since that outcome too is left to the
  // callback.
  return true;
}

shore::Message ServiceImpl::CountersMessage(int64_t sequence_number,
                                            const enumeration_files::EnumerationV1& enumeration,
                                            const Counters& counters) const {
  // The send's duration counts from here, for each file on its own.
  const auto start = std::chrono::steady_clock::now();
  // The payload starts as a null value and is replaced on both ways out of the method, by an error
  // or by the body. The creation time set here is read again for the body, so message and body
  // agree.
  shore::Message message{.kind = shore::Kind::kCounters,
                         .sequence_number = sequence_number,
                         .created = std::chrono::system_clock::now(),
                         .payload = dynamic::Value(),
                         .start = start,
                         .enumeration = enumeration.header.identifier,
                         .log_fields = {}};
  // A named counter that was not supplied is an empty optional and no error; a supplied one is
  // passed on as uint32_t.
  auto retrieve_value =
      [&counters](std::string_view name) -> base::Result<std::optional<dynamic::Value>> {
    const auto it = counters.find(std::string(name));
    if (it == counters.end()) return std::nullopt;
    return dynamic::Value(it->second);
  };
  enumeration_files::EnumerationList list =
      enumeration_files::MakeEnumerationList(enumeration, retrieve_value);
  // The payload becomes an error only if no value at all could be converted. If one of three
  // fields fails, the message goes out with the rest and the error is just logged.
  if (list.err) {
    if (enumeration_files::CountEnumeratedValues(list.values) == 0) {
      message.payload = base::Fail(
          base::Error::New("failed to convert all counters to AMQP payload: " + list.err.Text()));
      return message;
    }
    logger::Warning("failed to convert some counters to AMQP payload, sending the rest",
                    {{"error", list.err}});
  }
  // The body is a list holding a single map, not the bare map.
  message.payload = dynamic::Value(dynamic::List{builders::NewCounterMessageBuilder()
                                                     .WithEnumeration(enumeration.header.identifier)
                                                     .WithCreatedTimestamp(message.created)
                                                     .WithCountersList(std::move(list.values))
                                                     .Build()});
  return message;
}

}  // namespace counters
