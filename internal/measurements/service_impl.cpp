/*
 * Turns a document into messages through plans resolved at construction, so that handling it needs
 * no lookup of field names. A DecodePlan writes the model's values into a vector of slots, and
 * each file's ListPlan reads its fields from the same slots. The vector belongs to the single
 * call, while the plans are read and never changed afterwards, which lets calls run side by side.
 * Both entry points go through Decode and PrepareMeasurementsAMQPMessage; they differ in how the
 * message is handed to the sender and how the outcome comes back.
 */
#include "internal/measurements/service_impl.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "components/logger/logger.h"
#include "components/message_format/builders/enumeration_builder.h"
#include "components/message_format/builders/measurement_message_builder.h"
#include "components/message_format/enumeration_files/enumeration_list.h"
#include "components/message_format/enumeration_files/list_plan.h"

namespace measurements {
ServiceImpl::ServiceImpl(const shore::Sender& sender, const dataset::Service& dataset_service,
                         std::vector<enumeration_files::EnumerationV1> enumeration_list)
    : sender_(&sender),
      dataset_service_(&dataset_service),
      enumerations_(std::move(enumeration_list)) {
  // Shared by both kinds of plan: a slot number must mean the same name to the decode plan that
  // writes it and the list plan that reads it. The list plans come first because they take the
  // slots.
  enumeration_files::ValueSlots slots;
  list_plans_.reserve(enumerations_.size());
  for (const enumeration_files::EnumerationV1& enumeration : enumerations_) {
    // Added in the order of enumerations_, so one index picks a file and its plan in both vectors.
    list_plans_.emplace_back(enumeration, slots);
  }
  // Sizes the values vector of each document, so it must be read after the last list plan has
  // taken its slots.
  slot_count_ = slots.size();
  // The dataset service is immutable: the models it holds now are all it will ever hold.
  for (std::string& model : dataset_service.PelkanModels()) {
    base::Result<const datasets::Datasets*> datasets = dataset_service.GetDatasets(model);
    // A model without datasets gets no plan; DecodeSets later asks the dataset service again for
    // the reason.
    if (!datasets) continue;
    DecodePlan plan(model, **datasets, dataset_service.GetConversionData(model), slots);
    // The name is moved into the key only after the plan has been built from it.
    decode_plans_.emplace(std::move(model), std::move(plan));
  }
}

ServiceImpl NewService(const shore::Sender& sender, const dataset::Service& dataset_service,
                       std::vector<enumeration_files::EnumerationV1> enumerations) {
  // Zero files draw the warning too. The service is still built, and can still tell which sets a
  // model has.
  if (enumerations.size() != 1) {
    logger::Warning(fmt::format(
        "measurements service was built expecting only one enumeration file, please implement "
        "changes to fix sequence number now that you're using {}",
        enumerations.size()));
  }
  return ServiceImpl(sender, dataset_service, std::move(enumerations));
}

bool ServiceImpl::MeasurementSetIsInDataset(std::string_view set_type,
                                            std::string_view pelkan_model) const {
  const auto plan = decode_plans_.find(pelkan_model);
  return plan != decode_plans_.end() && plan->second.HasDataset(set_type);
}

// The model is looked up before the sets are touched, so an unknown model fails even for a
// document with no sets. An error from the plan discards the partly filled values, and nothing of
// the document goes further.
base::Result<ServiceImpl::Decoded> ServiceImpl::DecodeSets(const std::string& pelkan_model,
                                                           const MeasurementSets& sets) const {
  const auto plan = decode_plans_.find(pelkan_model);
  if (plan == decode_plans_.end()) {
    // Every loaded model has its plan: the dataset service says why this one is not loaded.
    base::Result<const datasets::Datasets*> datasets = dataset_service_->GetDatasets(pelkan_model);
    // Passing on the dataset service's own error lets callers test for its kind, such as
    // dataset::ErrUnsupportedPelkanModel.
    return base::Fail(datasets ? base::Error::New("no decoding plan for pelkan model")
                               : datasets.error());
  }
  Decoded decoded{.values = std::vector<dynamic::Value>(slot_count_), .any = false};
  base::Result<bool> any = plan->second.Decode(sets, decoded.values);
  if (!any) return base::Fail(any.error());
  decoded.any = *any;
  return decoded;
}

base::Result<ServiceImpl::Decoded> ServiceImpl::Decode(const std::string& pelkan_model,
                                                       const MeasurementSets& sets) const {
  base::Result<Decoded> decoded = DecodeSets(pelkan_model, sets);
  if (!decoded) {
    logger::Error("failed to decode measurements",
                  {{"rsuNumber", sender_->RollingStockNumber()}, {"error", decoded.error()}});
  } else if (!decoded->any) {
    // Reached when no set of the model carried data. Items that were decoded but invalid do set
    // any, and such a document is sent with nulls.
    logger::Debug("No measurements were decoded, ignoring this message.");
  }
  return decoded;
}

base::Error ServiceImpl::HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                            const std::string& pelkan_model,
                                            const MeasurementSets& measurement_sets) const {
  // Starts before decoding, so the message's duration covers decoding, typing and sending.
  const auto start = std::chrono::steady_clock::now();
  base::Result<Decoded> decoded = Decode(pelkan_model, measurement_sets);
  if (!decoded) return decoded.error();
  if (!decoded->any) return {};

  std::vector<base::Error> errs;
  // Each file is typed from the same decoded values and sent on its own. If the first of two
  // fails, the second is still tried, and the result is the first one's error.
  for (size_t file = 0; file < list_plans_.size(); ++file) {
    base::Error err = SendOverAMQP(ctx, file, sequence_number, *decoded, start);
    if (err) errs.push_back(std::move(err));
  }
  return base::Join(errs);
}

bool ServiceImpl::StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                                    const std::string& pelkan_model,
                                    const MeasurementSets& measurement_sets,
                                    amqp_connection::SendDone done) const {
  // Both tests come before Decode: a false return must have no effect, since the caller then runs
  // HandleMeasurements, which would decode and log the document a second time.
  if (enumerations_.size() != 1 || !sender_->CanStart(shore::Kind::kMeasurements)) return false;
  const auto start = std::chrono::steady_clock::now();
  base::Result<Decoded> decoded = Decode(pelkan_model, measurement_sets);
  if (!decoded) {
    // Nothing is handed to the sender here, so done is called directly and true is returned; false
    // would make the caller handle the document again.
    done(decoded.error());
    return true;
  }
  if (!decoded->any) {
    done({});
    return true;
  }
  // Joined as HandleMeasurements joins the errors of its files.
  sender_->Start(ctx, PrepareMeasurementsAMQPMessage(0, sequence_number, *decoded, start),
                 [done = std::move(done)](const base::Error& err) {
                   // Success is passed on as an empty error and is not joined.
                   done(err ? base::Join({err}) : base::Error{});
                 });
  return true;
}

shore::Message ServiceImpl::PrepareMeasurementsAMQPMessage(
    size_t file, int64_t sequence_number, const Decoded& decoded,
    std::chrono::steady_clock::time_point start) const {
  const enumeration_files::EnumerationV1& enumeration = enumerations_[file];
  shore::Message message{.kind = shore::Kind::kMeasurements,
                         .sequence_number = sequence_number,
                         .created = {},
                         .payload = dynamic::Value(),
                         .start = start,
                         .enumeration = enumeration.header.identifier,
                         .log_fields = {}};
  // Typing can fail for single fields; list.err then holds the errors while list.values keeps the
  // fields that worked.
  enumeration_files::EnumerationList list = list_plans_[file].Build(decoded.values);
  if (list.err) {
    // With two fields, one failed and one typed, the count is 1 and the message is sent with a
    // warning. With both failed it is 0, and the payload becomes the error, which the caller gets
    // back from the sender.
    if (enumeration_files::CountEnumeratedValues(list.values) == 0) {
      message.payload = base::Fail(base::Error::New(
          "failed to convert all measurements to AMQP payload: " + list.err.Text()));
      return message;
    }
    logger::Warning("failed to convert some measurements to AMQP payload, sending the rest",
                    {{"error", list.err}});
  }

  // One reading of the clock serves the message and the body, so both carry the same time.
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

base::Error ServiceImpl::SendOverAMQP(const base::Context& ctx, size_t file,
                                      int64_t sequence_number, const Decoded& decoded,
                                      std::chrono::steady_clock::time_point start) const {
  return sender_->Send(ctx, PrepareMeasurementsAMQPMessage(file, sequence_number, decoded, start));
}

}  // namespace measurements
