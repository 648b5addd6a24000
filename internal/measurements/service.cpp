/*
 * Decodes the measurement sets of one document into a map of values by name, types them by an
 * enumeration file and sends one message per file to shore. Decoding runs once per document, and
 * the loop over the files shares the resulting map. HandleMeasurements sends file after file and
 * joins the errors, while StartMeasurements takes exactly one file and reports through a callback.
 * A failed conversion travels inside the message as a failed payload. The sender and the dataset
 * service are held as plain pointers, so both must outlive the object.
 */
#include "internal/measurements/service.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

#include "components/logger/logger.h"
#include "components/message_format/builders/enumeration_builder.h"
#include "components/message_format/builders/measurement_message_builder.h"
#include "components/message_format/enumeration_files/enumeration_list.h"

namespace measurements {
Service::Service(const shore::Sender& sender, const dataset::Service& dataset_service,
                 std::vector<enumeration_files::EnumerationV1> enumeration_list)
    : sender_(&sender),
      dataset_service_(&dataset_service),
      enumerations_(std::move(enumeration_list)) {}

// Any count other than one is logged, zero included, and the service is built all the same. The
// count matters because the sequence number is passed unchanged to each file: a document handled
// as number 9 with two files gives two messages numbered 9.
Service NewService(const shore::Sender& sender, const dataset::Service& dataset_service,
                   std::vector<enumeration_files::EnumerationV1> enumerations) {
  if (enumerations.size() != 1) {
    logger::Warning(fmt::format(
        "measurements service was built expecting only one enumeration file, please implement "
        "changes to fix sequence number now that you're using {}",
        enumerations.size()));
  }
  return Service(sender, dataset_service, std::move(enumerations));
}

// A model that GetDatasets cannot give yields false, not an error. The && keeps the failed result
// from being dereferenced.
bool Service::MeasurementSetIsInDataset(std::string_view set_type,
                                        std::string_view pelkan_model) const {
  auto model_datasets = dataset_service_->GetDatasets(pelkan_model);
  return model_datasets && (*model_datasets)->contains(std::string(set_type));
}

// An empty map is not a failure: it is logged at debug level and handed back, so callers must test
// for it after testing for the error.
base::Result<DecodedMeasurements> Service::Decode(const std::string& pelkan_model,
                                                  const MeasurementSets& sets) const {
  base::Result<DecodedMeasurements> decoded = DecodeMeasurements(pelkan_model, sets);
  if (!decoded) {
    logger::Error("failed to decode measurements",
                  {{"rsuNumber", sender_->RollingStockNumber()}, {"error", decoded.error()}});
  } else if (decoded->empty()) {
    logger::Debug("No measurements were decoded, ignoring this message.");
  }
  return decoded;
}

base::Error Service::HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                        const std::string& pelkan_model,
                                        const MeasurementSets& measurement_sets) const {
  // Taken before decoding, so the duration counted from it includes the decoding.
  const auto start = std::chrono::steady_clock::now();
  base::Result<DecodedMeasurements> decoded = Decode(pelkan_model, measurement_sets);
  if (!decoded) return decoded.error();
  if (decoded->empty()) return {};

  std::vector<base::Error> errs;
  // A file that fails does not stop the next ones; its error is kept and the loop goes on.
  for (const enumeration_files::EnumerationV1& enumeration : enumerations_) {
    base::Error err = SendOverAMQP(ctx, enumeration, sequence_number, *decoded, start);
    if (err) errs.push_back(std::move(err));
  }
  return base::Join(errs);
}

bool Service::StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                                const std::string& pelkan_model,
                                const MeasurementSets& measurement_sets,
                                amqp_connection::SendDone done) const {
  // Tested before decoding, so that a false return leaves no decoding log lines behind and the
  // caller can fall back to HandleMeasurements without repeating them.
  if (enumerations_.size() != 1 || !sender_->CanStart(shore::Kind::kMeasurements)) return false;
  const auto start = std::chrono::steady_clock::now();
  base::Result<DecodedMeasurements> decoded = Decode(pelkan_model, measurement_sets);
  if (!decoded) {
    done(decoded.error());
    return true;
  }
  if (decoded->empty()) {
    done({});
    return true;
  }
  // Joined as HandleMeasurements joins the errors of its files.
  sender_->Start(
      ctx, PrepareMeasurementsAMQPMessage(enumerations_.front(), sequence_number, *decoded, start),
      [done = std::move(done)](const base::Error& err) {
        done(err ? base::Join({err}) : base::Error{});
      });
  return true;
}

shore::Message Service::PrepareMeasurementsAMQPMessage(
    const enumeration_files::EnumerationV1& enumeration, int64_t sequence_number,
    const DecodedMeasurements& measurements, std::chrono::steady_clock::time_point start) const {
  shore::Message message{.kind = shore::Kind::kMeasurements,
                         .sequence_number = sequence_number,
                         .created = {},
                         .payload = dynamic::Value(),
                         .start = start,
                         .enumeration = enumeration.header.identifier,
                         .log_fields = {}};
  // Captures the map by reference, so it may be used only while this call runs.
  auto retrieve_value =
      [&measurements](std::string_view name) -> base::Result<std::optional<dynamic::Value>> {
    const auto it = measurements.find(name);
    // A missing name and a stored null look the same to the list: no value and no error. A decoded
    // 0 is not null and is passed on.
    if (it == measurements.end() || it->second.IsNull()) return std::nullopt;
    return it->second;
  };
  enumeration_files::EnumerationList list =
      enumeration_files::MakeEnumerationList(enumeration, retrieve_value);
  if (list.err) {
    // Fails the file only if there was an error and no value came through. A list without values
    // but also without an error goes on to be sent.
    if (enumeration_files::CountEnumeratedValues(list.values) == 0) {
      message.payload = base::Fail(base::Error::New(
          "failed to convert all measurements to AMQP payload: " + list.err.Text()));
      return message;
    }
    logger::Warning("failed to convert some measurements to AMQP payload, sending the rest",
                    {{"error", list.err}});
  }

  // Read once and used for both the message and its body, so the two times agree.
  message.created = std::chrono::system_clock::now();
  dynamic::Map body = builders::NewEnumerationBuilder()
                          .WithEnumeration(enumeration.header.identifier)
                          .WithCreatedTimestamp(message.created)
                          .WithMeasurements(std::move(list.values))
                          .Build();
  message.payload = dynamic::Value(
      builders::NewMeasurementMessageBuilder().AddEnumeration(std::move(body)).Build());
  return message;
}

base::Error Service::SendOverAMQP(const base::Context& ctx,
                                  const enumeration_files::EnumerationV1& enumeration,
                                  int64_t sequence_number, const DecodedMeasurements& measurements,
                                  std::chrono::steady_clock::time_point start) const {
  return sender_->Send(
      ctx, PrepareMeasurementsAMQPMessage(enumeration, sequence_number, measurements, start));
}

}  // namespace measurements
