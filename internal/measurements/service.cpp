#include "internal/measurements/service.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <utility>

#include "components/amqp_connection/message_builder.h"
#include "components/dynamic/parse.h"
#include "components/logger/logger.h"
#include "components/message_format/builders/addresses.h"
#include "components/message_format/builders/enumeration_builder.h"
#include "components/message_format/builders/measurement_message_builder.h"
#include "components/message_format/enumeration_files/enumeration_list.h"
#include "components/metrics/metrics.h"

namespace measurements {
namespace {

constexpr base::Duration kMeasurementsTTL = std::chrono::hours(72);

amqp_connection::SenderOptions SenderOptions() {
  return {.name = std::string(builders::kMeasurementsLinkName),
          .capabilities = {},
          .source_durability = amqp_connection::Durability::kUnsettledState,
          .target_durability = amqp_connection::Durability::kUnsettledState};
}

}  // namespace

Service::Service(amqp_connection::Connection& amqp_conn, const dataset::Service& dataset_service,
                 std::string rolling_stock_number,
                 std::vector<enumeration_files::EnumerationV1> enumeration_list)
    : amqp_conn_(&amqp_conn),
      dataset_service_(&dataset_service),
      rolling_stock_number_(std::move(rolling_stock_number)),
      enumerations_(std::move(enumeration_list)) {}

Service NewService(amqp_connection::Connection& amqp_conn, const dataset::Service& dataset_service,
                   std::string rolling_stock_number,
                   std::vector<enumeration_files::EnumerationV1> enumerations) {
  if (enumerations.size() != 1) {
    logger::Warning(fmt::format(
        "measurements service was built expecting only one enumeration file, please implement "
        "changes to fix sequence number now that you're using {}",
        enumerations.size()));
  }
  return Service(amqp_conn, dataset_service, std::move(rolling_stock_number),
                 std::move(enumerations));
}

bool Service::MeasurementSetIsInDataset(std::string_view set_type,
                                        std::string_view pelkan_model) const {
  auto model_datasets = dataset_service_->GetDatasets(pelkan_model);
  return model_datasets && (*model_datasets)->contains(std::string(set_type));
}

base::Result<DecodedMeasurements> Service::Decode(const std::string& pelkan_model,
                                                  const MeasurementSets& sets) const {
  base::Result<DecodedMeasurements> decoded = DecodeMeasurements(pelkan_model, sets);
  if (!decoded) {
    logger::Error("failed to decode measurements",
                  {{"rsuNumber", rolling_stock_number_}, {"error", decoded.error()}});
  } else if (decoded->empty()) {
    logger::Debug("No measurements were decoded, ignoring this message.");
  }
  return decoded;
}

void Service::RecordSend(const enumeration_files::EnumerationV1& enumeration,
                         const base::Error& err,
                         std::chrono::steady_clock::time_point start) const {
  const std::string address = builders::GetMeasurementsAddress(rolling_stock_number_);
  if (err) {
    logger::Error(fmt::format("failed to send amqp message for enumeration: {}",
                              enumeration.header.identifier),
                  {{"rsuNumber", rolling_stock_number_}, {"error", err}});
  }
  metrics::RecordAMQPMetrics(metrics::Prefix::kToZELK, address, "measurements",
                             err ? "sent_nok" : "sent_ok", "tx", start);
}

base::Error Service::HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                        const std::string& pelkan_model,
                                        const MeasurementSets& measurement_sets) const {
  const auto start = std::chrono::steady_clock::now();
  base::Result<DecodedMeasurements> decoded = Decode(pelkan_model, measurement_sets);
  if (!decoded) return decoded.error();
  if (decoded->empty()) return {};

  std::vector<base::Error> errs;
  for (const enumeration_files::EnumerationV1& enumeration : enumerations_) {
    base::Error err = SendOverAMQP(ctx, enumeration, sequence_number, *decoded);
    RecordSend(enumeration, err, start);
    if (err) errs.push_back(std::move(err));
  }
  return base::Join(errs);
}

bool Service::StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                                const std::string& pelkan_model,
                                const MeasurementSets& measurement_sets,
                                amqp_connection::SendDone done) const {
  if (enumerations_.size() != 1 ||
      !amqp_conn_->CanSendAsync(std::string(builders::kMeasurementsLinkName))) {
    return false;
  }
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
  const enumeration_files::EnumerationV1& enumeration = enumerations_.front();
  auto finish = [this, &enumeration, start, done = std::move(done)](const base::Error& err) {
    RecordSend(enumeration, err, start);
    done(err ? base::Join({err}) : base::Error{});
  };
  base::Result<proton::message> message =
      PrepareMeasurementsAMQPMessage(enumeration, sequence_number, *decoded);
  if (!message) {
    finish(message.error());
    return true;
  }
  amqp_connection::SenderOptions options = SenderOptions();
  amqp_conn_->SendAsync(ctx, options.name, builders::GetMeasurementsAddress(rolling_stock_number_),
                        std::move(*message), &options, std::move(finish));
  return true;
}

base::Result<proton::message> Service::PrepareMeasurementsAMQPMessage(
    const enumeration_files::EnumerationV1& enumeration, int64_t sequence_number,
    const DecodedMeasurements& measurements) const {
  auto retrieve_value =
      [&measurements](std::string_view name) -> base::Result<std::optional<dynamic::Value>> {
    const auto it = measurements.find(name);
    if (it == measurements.end() || it->second.IsNull()) return std::nullopt;
    return it->second;
  };
  enumeration_files::EnumerationList list =
      enumeration_files::MakeEnumerationList(enumeration, retrieve_value);
  if (list.err) {
    if (enumeration_files::CountEnumeratedValues(list.values) == 0) {
      return base::Fail(base::Error::New("failed to convert all measurements to AMQP payload: " +
                                         list.err.Text()));
    }
    logger::Warning("failed to convert some measurements to AMQP payload, sending the rest",
                    {{"error", list.err}});
  }

  const auto created = std::chrono::system_clock::now();
  dynamic::Map body = builders::NewEnumerationBuilder()
                          .WithEnumeration(enumeration.header.identifier)
                          .WithCreatedTimestamp(created)
                          .WithMeasurements(std::move(list.values))
                          .Build();
  dynamic::List payload =
      builders::NewMeasurementMessageBuilder().AddEnumeration(std::move(body)).Build();

  base::Result<uint16_t> designation = dynamic::ParseInteger<uint16_t>(rolling_stock_number_);
  if (!designation) return base::Fail(designation.error());

  const std::string address = builders::GetMeasurementsAddress(rolling_stock_number_);
  return amqp_connection::NewMessageBuilder()
      .WithTo(address)
      .WithSubject(address)
      .WithCreationTimestamp(created)
      .WithTTL(kMeasurementsTTL)
      .WithPriority(amqp_connection::kNormalMessagePriority)
      .WithProperty("x-generated-by", "tovri_vexa")
      .WithProperty("sequence", sequence_number)
      .WithProperty("designation", *designation)
      .WithPayload(std::move(payload))
      .Build();
}

base::Error Service::SendOverAMQP(const base::Context& ctx,
                                  const enumeration_files::EnumerationV1& enumeration,
                                  int64_t sequence_number,
                                  const DecodedMeasurements& measurements) const {
  base::Result<proton::message> message =
      PrepareMeasurementsAMQPMessage(enumeration, sequence_number, measurements);
  if (!message) return message.error();

  const std::string address = builders::GetMeasurementsAddress(rolling_stock_number_);
  amqp_connection::SenderOptions options = SenderOptions();
  return amqp_conn_->SendWithOpts(ctx, options.name, address, *message, &options);
}

}  // namespace measurements
